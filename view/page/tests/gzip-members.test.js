import {test} from 'node:test';
import assert from 'node:assert/strict';
import {gzipSync, inflateRawSync} from 'node:zlib';
import {GunzipMembers, MemberStarts} from '../src/gzip-members.js';

// As strict as the browser's DecompressionStream: exactly one whole member
// (zlib's headers carry no optional fields: 10 bytes, then deflate, then 8).
async function inflateOne(bytes) {
  try {
    const {buffer, engine} = inflateRawSync(bytes.subarray(10), {info: true});
    return 10 + engine.bytesWritten + 8 === bytes.length ? new Uint8Array(buffer) : null;
  } catch {
    return null;
  }
}

const text = (b) => new TextDecoder().decode(b);
const join = (...parts) => new Uint8Array(Buffer.concat(parts.map((p) => Buffer.from(p))));

test('a run of members, one member, and what is not one', async () => {
  const members = ['time,tick\n', '1.5,1\n', 'µ°²,2\n'].map((s) => gzipSync(s));
  assert.equal(text(await GunzipMembers(join(...members), inflateOne)), 'time,tick\n1.5,1\nµ°²,2\n');
  assert.equal(text(await GunzipMembers(join(members[0]), inflateOne)), 'time,tick\n');
  const cases = [
    ['cut short', join(...members).subarray(0, -3)],
    ['bytes after the last member', join(...members, [1, 2, 3])],
    ['not gzip', new TextEncoder().encode('time,tick\n1,2\n')],
    ['empty', new Uint8Array(0)],
  ];
  for (const [name, bytes] of cases) assert.equal(await GunzipMembers(bytes, inflateOne), null, name);
});

test("a header's bytes inside a member's data are not taken for the next member", async () => {
  // Stored (level 0) deflate keeps the bytes as they are: a header inside.
  const inner = Buffer.from([0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 0x41, 0x42]);
  const first = gzipSync(Buffer.concat([Buffer.from('a,'), inner]), {level: 0});
  const second = gzipSync('b\n');
  const bytes = join(first, second);
  assert.equal(MemberStarts(bytes).length, 3);
  const out = await GunzipMembers(bytes, inflateOne);
  assert.deepEqual(Buffer.from(out), Buffer.concat([Buffer.from('a,'), inner, Buffer.from('b\n')]));
});
