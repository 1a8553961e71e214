#!/usr/bin/env bash
# Writes the seed images of the FAT target with mkfs.fat and mcopy (dosfstools, mtools), plus
# two damaged copies: a file whose cluster chain loops and two files sharing a cluster.
set -euo pipefail
out=${1:-"$(dirname "$0")/corpus"}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export MTOOLS_SKIP_CHECK=1
# mkfs.fat is in /usr/sbin, which a user's PATH lacks.
export PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin
head -c 1500 /dev/zero | tr '\0' 'a' >"$tmp/small.txt"
seq 1 2000 >"$tmp/multi.txt"   # several clusters
printf 'key=value\n' >"$tmp/k.ini"

make() {  # name, size in KiB, extra mkfs options
  local img=$out/$1
  rm -f "$img"
  mkfs.fat -C $3 "$img" "$2" >/dev/null
  mcopy -i "$img" "$tmp/small.txt" ::SMALL.TXT
  mcopy -i "$img" "$tmp/multi.txt" "::A long file name.txt"
  mmd -i "$img" ::sub
  mcopy -i "$img" "$tmp/k.ini" ::sub/k.ini
}
make fat12_64k.img 64 "-s 1"
make fat12_128k_2spc.img 128 "-s 2 -f 1"
make fat16_2m.img 2100 "-F 16 -s 1"

# FAT12 entries of clusters 2.. at byte 512 (one reserved sector): "A long file name.txt" holds
# clusters 5..; its third cluster is pointed back to its first.
python3 - "$out" <<'PY'
import sys, shutil
out = sys.argv[1]
def patch(src, dst, edits):
    data = bytearray(open(f"{out}/{src}", "rb").read())
    rsv = data[14] | data[15] << 8
    nfats = data[16]
    fatsz = data[22] | data[23] << 8
    for f in range(nfats):
        base = (rsv + f * fatsz) * 512
        for cl, val in edits:
            off = base + cl + cl // 2
            if cl & 1:
                data[off] = (data[off] & 0x0F) | ((val << 4) & 0xF0)
                data[off + 1] = (val >> 4) & 0xFF
            else:
                data[off] = val & 0xFF
                data[off + 1] = (data[off + 1] & 0xF0) | ((val >> 8) & 0x0F)
    open(f"{out}/{dst}", "wb").write(data)
def chain_start(src, name):
    data = open(f"{out}/{src}", "rb").read()
    rsv = data[14] | data[15] << 8
    root = (rsv + data[16] * (data[22] | data[23] << 8)) * 512
    for i in range(0, 512 * 32, 32):
        e = data[root + i: root + i + 32]
        if e[:11] == name:
            return e[26] | e[27] << 8
    raise SystemExit("entry not found")
first = chain_start("fat12_64k.img", b"ALONGF~1TXT")
small = chain_start("fat12_64k.img", b"SMALL   TXT")
patch("fat12_64k.img", "fat12_loop.img", [(first + 2, first)])
# The small file's one cluster also becomes the long file's second.
patch("fat12_64k.img", "fat12_crosslink.img", [(first + 1, small)])
PY
