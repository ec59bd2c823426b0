// Names of what the page saves.

// The recording's file name, as the server's download names it.
export const RecordFileName = 'mpu6050-record.csv';

// A picture of the plots: "<host>-plots-YYYYMMDD-HHMMSS.png" in the browser's
// local time; the host as the server sent it, or "mpu6050" without one.
export function PictureFileName(host, date) {
  const name = typeof host === 'string' && /^[A-Za-z0-9._-]{1,64}$/.test(host) && !/^\.+$/.test(host) ? host : 'mpu6050';
  const two = (n) => String(n).padStart(2, '0');
  const stamp = `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}`
    + `-${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`;
  return `${name}-plots-${stamp}.png`;
}
