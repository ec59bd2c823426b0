// The ten readings of one group, in the order the server sends them: the texts
// in "latest.v" and the min/max columns of a bucket follow this order.
export const Channels = [
  {key: 'temp_c', name: 'temperature', unit: '°C'},
  {key: 'accel_x', name: 'x', unit: 'm/s²'},
  {key: 'accel_y', name: 'y', unit: 'm/s²'},
  {key: 'accel_z', name: 'z', unit: 'm/s²'},
  {key: 'gyro_x', name: 'x', unit: 'rad/s'},
  {key: 'gyro_y', name: 'y', unit: 'rad/s'},
  {key: 'gyro_z', name: 'z', unit: 'rad/s'},
  {key: 'roll', name: 'roll', unit: '°'},
  {key: 'pitch', name: 'pitch', unit: '°'},
  {key: 'yaw', name: 'yaw', unit: '°'},
];

export const ChannelCount = Channels.length;

// The view's corrected attitude (degrees), beside the monitor's roll, pitch
// and yaw: its columns in the stored files, its elements on the page.
export const CorrectedKeys = ['roll_corrected', 'pitch_corrected', 'yaw_corrected'];
export const Temp = 0;
export const Roll = 7;
export const Pitch = 8;
export const Yaw = 9;

// The server keeps 6,000 buckets of ten groups (60 s of 10 ms buckets at
// 1,000 groups a second); the page keeps the same.
export const HistoryBuckets = 6000;
export const BucketSeconds = 0.01;

// What the plots may show, in seconds of wall-clock time.
export const WindowChoices = [10, 20, 30, 60];
export const DefaultWindow = 10;
