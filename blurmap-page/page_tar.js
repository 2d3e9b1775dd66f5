// A plain tar archive, as tar(1) and every unpacker read it (POSIX ustar):
// for each file a 512-byte header and its bytes padded to a multiple of
// 512, then two blocks of zeros.

// The archive of `files` ([{name, bytes}], names of at most 100 ASCII
// characters), each a regular file of mode 0644 modified at `mtime`
// (seconds since 1970), as a Uint8Array.
function tarArchive(files, mtime) {
  const block = 512;
  const padded = (size) => Math.ceil(size / block) * block;
  const total = files.reduce((sum, f) => sum + block + padded(f.bytes.length), 0) + 2 * block;
  const tar = new Uint8Array(total);
  let at = 0;
  // A field of `length` bytes at `offset`: the text, NUL-filled; numbers
  // in octal, zero-padded, with their NUL.
  const put = (offset, length, text) => {
    for (let k = 0; k < text.length && k < length; ++k) tar[at + offset + k] = text.charCodeAt(k);
  };
  const octal = (value, length) => value.toString(8).padStart(length - 1, "0");
  for (const file of files) {
    put(0, 100, file.name);
    put(100, 8, octal(0o644, 8));
    put(108, 8, octal(0, 8));
    put(116, 8, octal(0, 8));
    put(124, 12, octal(file.bytes.length, 12));
    put(136, 12, octal(mtime, 12));
    put(156, 1, "0");
    put(257, 6, "ustar");  // with its NUL
    put(263, 2, "00");
    // The checksum: the sum of the header's bytes with its own field read
    // as eight blanks, in six octal digits, a NUL and a blank.
    put(148, 8, "        ");
    let sum = 0;
    for (let k = 0; k < block; ++k) sum += tar[at + k];
    put(148, 8, octal(sum, 7) + "\0 ");
    tar.set(file.bytes, at + block);
    at += block + padded(file.bytes.length);
  }
  return tar;
}
