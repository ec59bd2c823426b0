import {test} from 'node:test';
import assert from 'node:assert/strict';
import {ParseEventCsv} from '../src/event-file.js';

const header = 'time,tick,temp_c,accel_x,accel_y,accel_z,gyro_x,gyro_y,gyro_z,roll,pitch,yaw';
const row1 = '1766027112.340,1001,25.12,0.012,-0.034,9.806,0.001,0.000,-0.002,0.10,-0.20,12.50';
const row2 = '1766027112.341,1002,25.12,4.903,-0.034,9.806,0.001,0.000,-0.002,0.10,-0.20,nan';

test('rows in the file order, texts kept as the monitor printed them', () => {
  const r = ParseEventCsv(`${header}\r\n${row1}\r\n${row2}\r\n`);
  assert.equal(r.error, '');
  assert.equal(r.skipped, 0);
  assert.deepEqual(r.rows.map((x) => [x.t, x.tick]), [[1766027112.34, 1001], [1766027112.341, 1002]]);
  assert.deepEqual(r.rows[1].v, ['25.12', '4.903', '-0.034', '9.806', '0.001', '0.000', '-0.002', '0.10', '-0.20', 'nan']);
});

test('columns are found by name, whatever their order', () => {
  const r = ParseEventCsv('tick,time,yaw,pitch,roll,gyro_z,gyro_y,gyro_x,accel_z,accel_y,accel_x,temp_c\n' +
    '7,100.5,3,2,1,-6,-5,-4,-3,-2,-1,20\n');
  assert.deepEqual(r.rows, [{t: 100.5, tick: 7, v: ['20', '-1', '-2', '-3', '-4', '-5', '-6', '1', '2', '3']}]);
});

test('a file with the corrected attitude\'s columns carries its texts with each row', () => {
  const r = ParseEventCsv(`${header},roll_corrected,pitch_corrected,yaw_corrected\n${row1},0.12,-0.19,3.40\n${row2},,nan,3.41\n`);
  assert.equal(r.skipped, 0);
  assert.deepEqual(r.rows.map((x) => x.c), [['0.12', '-0.19', '3.40'], ['', 'nan', '3.41']]);
  assert.deepEqual(r.rows[0].v.slice(7), ['0.10', '-0.20', '12.50'], 'the monitor\'s own attitude as before');
  assert.equal('c' in ParseEventCsv(`${header}\n${row1}\n`).rows[0], false, 'none without the columns');
  assert.equal('c' in ParseEventCsv(`${header},roll_corrected\n${row1},1\n`).rows[0], false, 'nor with some of them');
});

test('malformed lines are skipped and counted', () => {
  const cases = [
    ['too few fields', '1766027112.342,1003,25.12'],
    ['too many fields', row1 + ',9'],
    ['no time', ',1003' + row1.slice(row1.indexOf(',', 15))],
    ['time not a number', 'x' + row1.slice(1)],
    ['tick not an integer', row1.replace(',1001,', ',10.5,')],
    ['cut in the middle', row1.slice(0, 20)],
  ];
  for (const [name, line] of cases) {
    const r = ParseEventCsv([header, row1, line, row2].join('\n'));
    assert.equal(r.skipped, 1, name);
    assert.deepEqual(r.rows.map((x) => x.tick), [1001, 1002], name);
  }
});

test('files that cannot be shown say why', () => {
  const cases = [
    ['', /empty/],
    ['\n\n', /empty/],
    [header + '\n', /no readings/],
    [header + '\nnonsense\n', /no readings/],
    ['time,tick,temp_c,accel_x\n1,2,3,4\n', /no column accel_y, accel_z, gyro_x, gyro_y, gyro_z, roll, pitch, yaw/],
    [row1 + '\n' + row2, /no column time, tick/],
  ];
  for (const [text, error] of cases) {
    const r = ParseEventCsv(text);
    assert.match(r.error, error, JSON.stringify(text));
    assert.deepEqual(r.rows.length, 0);
  }
});
