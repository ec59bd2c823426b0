import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Recall, Remember} from '../src/prefs.js';

function storage(items = {}) {
  return {items, getItem: (k) => (k in items ? items[k] : null), setItem: (k, v) => { items[k] = String(v); }};
}
const blocked = {getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('denied'); }};

test('a remembered choice comes back; anything else, or no storage at all, gives the fallback', () => {
  const s = storage();
  Remember('units', 'common', s);
  assert.deepEqual(s.items, {'mpu6050-view.units': 'common'});
  const choices = ['monitor', 'common'];
  assert.equal(Recall('units', choices, 'monitor', s), 'common');
  assert.equal(Recall('scheme', ['light', 'dark'], '', s), '', 'never chosen');
  s.items['mpu6050-view.units'] = 'furlongs';
  assert.equal(Recall('units', choices, 'monitor', s), 'monitor', 'not one of the choices');
  assert.equal(Recall('units', choices, 'monitor', blocked), 'monitor', 'storage refused');
  assert.equal(Recall('units', choices, 'monitor', null), 'monitor', 'no storage');
  assert.doesNotThrow(() => Remember('units', 'common', blocked));
  assert.doesNotThrow(() => Remember('units', 'common', null));
});
