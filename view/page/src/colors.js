// Colours the board and the plots share: the sensor's axes, x red, y green,
// z blue, on the 3D board and in the plots' traces alike.
export const AxisColors = {x: '#d0473f', y: '#2f9e52', z: '#3569d4'};
