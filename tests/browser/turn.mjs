// The board's turn as a quaternion [w, x, y, z], to hold against the one the
// page draws: R = Rz(yaw)·Ry(pitch)·Rx(roll), angles in degrees.

function product([aw, ax, ay, az], [bw, bx, by, bz]) {
  return [aw * bw - ax * bx - ay * by - az * bz, aw * bx + ax * bw + ay * bz - az * by,
    aw * by - ax * bz + ay * bw + az * bx, aw * bz + ax * by - ay * bx + az * bw];
}

function about(axis, degrees) {
  const h = degrees * Math.PI / 360;
  const q = [Math.cos(h), 0, 0, 0];
  q[1 + axis] = Math.sin(h);
  return q;
}

export function Turn(roll, pitch, yaw) {
  return product(product(about(2, yaw), about(1, pitch)), about(0, roll));
}
