#!/usr/bin/env bash
# ZIP and UNZIP of a generated folder against zip and unzip, in one run:
# 10,000 small text files, 40 of 4-16 MiB (text), one of 200 MiB text and
# one of 200 MiB random bytes (about 1 GiB). Wall time, CPU time and peak
# memory (/usr/bin/time) of each, and the archive sizes.
#   bench/zip.sh [BUILD-FOLDER]       # default build
#   SCALE=4 bench/zip.sh              # a quarter of every size and count
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runner=$build/bin/vorrix
SCALE=${SCALE:-1}
[ -x "$runner" ] || { echo "no runner at $runner (build first)" >&2; exit 1; }
for tool in zip unzip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-test-deps.sh)" >&2; exit 1; }
done
work=$(mktemp -d /var/tmp/kestrun-zip-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen KESTRUN_CONFIG_DIR=$work/config

echo "Making the folder (scale 1/$SCALE) in $work" >&2
src=$work/src
mkdir -p "$src/small" "$src/mid" "$src/big"
python3 - "$src" "$SCALE" <<'PY'
import os, random, sys
src, scale = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
words = [''.join(rnd.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rnd.randint(2, 9))) for _ in range(4000)]
def text(size):
    out, n = [], 0
    while n < size:
        line = ' '.join(rnd.choice(words) for _ in range(12)) + '\n'
        out.append(line); n += len(line)
    return ''.join(out)[:size].encode()
block = text(1 << 20)
def write_text(path, size):
    with open(path, 'wb') as f:
        while size > 0:
            f.write(block[:min(size, len(block))]); size -= len(block)
for i in range(10000 // scale):
    d = os.path.join(src, 'small', 'd%02d' % (i % 50)); os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, 'f%05d.txt' % i), 'wb') as f: f.write(text(rnd.randint(200, 12000)))
for i in range(40 // scale):
    write_text(os.path.join(src, 'mid', 'm%02d.txt' % i), rnd.randint(4 << 20, 16 << 20) // scale)
write_text(os.path.join(src, 'big', 'text.txt'), (200 << 20) // scale)
with open(os.path.join(src, 'big', 'random.bin'), 'wb') as f:
    left = (200 << 20) // scale
    while left > 0:
        n = min(left, 1 << 20); f.write(os.urandom(n)); left -= n
PY
du -sh "$src" >&2
sync

# measure KEY NAME COMMAND...: one line of figures; the wall time kept under KEY.
measure() {
  local key=$1 name=$2; shift 2
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  read -r wall user sys peak <"$work/time"
  echo "$wall" >"$work/$key.wall"
  printf '%-22s wall %7.1f s  cpu %7.1f s  peak %6.1f MB\n' "$name" "$wall" "$(echo "$user + $sys" | bc)" \
    "$(echo "scale=1; $peak / 1024" | bc)"
}

printf 'PREPAREZIP %s\r\nLET ZIPSUBDIRS=true\r\nLET ZIPROOTDIR=%s\r\nADDTOZIP %s/*.*\r\nZIP\r\n' \
  "$work/runner.zip" "$src" "$src" >"$work/zip.ftp"
printf 'PREPAREZIP %s\r\nUNZIP %s\r\n' "$work/runner.zip" "$work/out-runner" >"$work/unzip.ftp"

measure zip "ZIP (level 9)" "$runner" "$work/zip.ftp"
(cd "$src" && measure zip6 "zip -r -6" zip -q -r -6 "$work/zip6.zip" .)
(cd "$src" && measure zip9 "zip -r -9" zip -q -r -9 "$work/zip9.zip" .)
grep -q "successfully zipped" "$work/zip.History.txt" || { cat "$work/zip.History.txt" >&2; exit 1; }
ls -l "$work/runner.zip" "$work/zip6.zip" "$work/zip9.zip" | awk '{printf "%-40s %12d bytes\n", $NF, $5}'
sync
measure unzip "UNZIP" "$runner" "$work/unzip.ftp"
measure unzip-peer "unzip" unzip -q "$work/zip9.zip" -d "$work/out-unzip"
diff -r "$src" "$work/out-runner" >/dev/null && echo "UNZIP output equals the folder" || echo "UNZIP output DIFFERS"
# Every ratio is runner time / peer time: below 1, the runner is faster.
ratio() { echo "scale=2; $(cat "$work/$1.wall") / $(cat "$work/$2.wall")" | bc; }
printf 'wall, runner / peer: ZIP / zip -6 %s, ZIP / zip -9 %s, UNZIP / unzip %s (load: %s)\n' \
  "$(ratio zip zip6)" "$(ratio zip zip9)" "$(ratio unzip unzip-peer)" "$(cut -d' ' -f1-3 /proc/loadavg)"
