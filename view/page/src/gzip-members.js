// The view writes its files as a run of gzip members (one a flush), and the
// browser's DecompressionStream stops with an error after the first. So the
// file is cut into its members: a member ends where the next one's header
// begins, and a header's bytes may also occur inside compressed data, so a
// place is taken as a member's end only if the bytes up to it decompress
// whole (a member cut short, or one with bytes after its end, does not).

// Places where a member may begin: ID1 ID2, deflate, no reserved flag bits.
export function MemberStarts(bytes) {
  const starts = [];
  for (let i = 0; i + 10 <= bytes.length; i++) {
    if (bytes[i] === 0x1f && bytes[i + 1] === 0x8b && bytes[i + 2] === 8 && (bytes[i + 3] & 0xe0) === 0) starts.push(i);
  }
  return starts;
}

// All the members' data, one after the other. inflate(bytes) decompresses
// exactly one whole member to a Uint8Array, or resolves to null. Resolves to
// null when the bytes are not a run of whole members.
export async function GunzipMembers(bytes, inflate) {
  const starts = MemberStarts(bytes);
  if (starts[0] !== 0) return null;
  const ends = [...starts.slice(1), bytes.length];
  const parts = [];
  let from = 0;
  for (const end of ends) {
    if (end <= from) continue;
    const data = await inflate(bytes.subarray(from, end));
    if (data === null) continue;  // a header's bytes inside the data: further on
    parts.push(data);
    from = end;
  }
  if (from !== bytes.length) return null;
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
