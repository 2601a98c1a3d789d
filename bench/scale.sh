#!/usr/bin/env bash
# Scale: how listings and long replies grow with the number of entries,
# each runner case beside its peer, whole processes, alternating, ROUNDS
# times, against the vsftpd of tests/peers/start.sh (needs root):
#   REMOTE-LIST of a folder of N files          against lftp `cls -1`
#   GET with a mask matching 10 of N files       against lftp `mget`
#   DOCOMMAND STAT of the folder (an N+2-line reply) against lftp `quote STAT`
#   LOCAL-LIST of a folder of N files            against `ls -l`
# and, per case, the time at the largest N over the time at a quarter of it.
#   bench/scale.sh
#   ROUNDS=5 SIZES="10000 40000 100000" bench/scale.sh
set -euo pipefail
# shellcheck source=bench/ftp_bench_lib.sh
. "$(dirname "$0")/ftp_bench_lib.sh"
read -r -a sizes <<<"${SIZES:-10000 40000 100000}"
bench_setup

# One folder per size, served and local, the files named file0000001.txt ...
make_folder() {
  mkdir -p "$1"
  (cd "$1" && seq -f 'file%07g.txt' 1 "$2" | xargs touch)
}

lftp_open="set ftp:ssl-allow no; set cmd:fail-exit yes; set xfer:clobber on; open -u $user,$pass -p $port 127.0.0.1"
for n in "${sizes[@]}"; do
  folder=$served/scale$n
  served_extra+=("$folder")
  rm -rf "$folder"
  make_folder "$folder" "$n"
  chmod -R a+rX "$folder"
  make_folder "$work/local$n" "$n"
  mkdir -p "$work/got$n" "$work/lftp$n"
  { connect_lines; printf 'REMOTE-LIST %s/scale%s\r\nLOG out:%%%%NUMREMOTEFILES%%%%\r\nDISCONNECT\r\n' "$dir" "$n"; } \
    >"$work/list$n.ftp"
  { connect_lines; printf 'REMOTE-CD %s/scale%s\r\nGET file000001?.txt %s\r\nDISCONNECT\r\n' "$dir" "$n" "$work/got$n"; } \
    >"$work/mask$n.ftp"
  { connect_lines; printf 'SKIPRESULTLOG\r\nDOCOMMAND STAT %s/scale%s\r\nDISCONNECT\r\n' "$dir" "$n"; } \
    >"$work/stat$n.ftp"
  printf 'LOCAL-LIST %s/local%s/*.*\r\nLOG out:%%%%NUMLOCALFILES%%%%\r\n' "$work" "$n" >"$work/local$n.ftp"
done

for round in $(seq 1 "$rounds"); do
  for n in "${sizes[@]}"; do
    run "list$n-runner" "$runner" "$work/list$n.ftp"
    run "list$n-peer" lftp -c "$lftp_open; cls -1 $dir/scale$n/"
    run "mask$n-runner" "$runner" "$work/mask$n.ftp"
    run "mask$n-peer" lftp -c "$lftp_open; cd $dir/scale$n; lcd $work/lftp$n; mget -O $work/lftp$n file000001?.txt"
    run "stat$n-runner" "$runner" "$work/stat$n.ftp"
    run "stat$n-peer" lftp -c "$lftp_open; quote STAT $dir/scale$n"
    run "local$n-runner" "$runner" "$work/local$n.ftp"
    run "local$n-peer" ls -l "$work/local$n"
  done
done

for n in "${sizes[@]}"; do
  grep -q "out:$n" "$work/list$n.History.txt" || echo "scale.sh: REMOTE-LIST did not list $n files" >&2
  grep -q "out:$n" "$work/local$n.History.txt" || echo "scale.sh: LOCAL-LIST did not list $n files" >&2
  [ "$(find "$work/got$n" -type f | wc -l)" -eq 10 ] || echo "scale.sh: the mask GET of $n did not fetch 10 files" >&2
done

printf '\nFolders of %s files on 127.0.0.1 (vsftpd), whole processes, medians of %s rounds\n\n' "${sizes[*]}" "$rounds"
printf '| case | files | runner | peer | runner / peer | peak memory, runner | peer |\n|---|---|---|---|---|---|---|\n'
for c in list:"REMOTE-LIST / cls -1" mask:"mask GET of 10 / mget" stat:"STAT reply / quote STAT" local:"LOCAL-LIST / ls -l"; do
  key=${c%%:*} label=${c#*:}
  for n in "${sizes[@]}"; do
    r=$(median "$key$n-runner") p=$(median "$key$n-peer")
    printf '| %s | %s | %.3f s | %.3f s | %.2f | %.1f MB | %.1f MB |\n' "$label" "$n" "$r" "$p" "$(calc "$r / $p")" \
      "$(peak_mb "$key$n-runner")" "$(peak_mb "$key$n-peer")"
  done
done

# Growth: the time at each size over the time at a quarter of it, where
# both were measured (at most 4.5 for four times the entries).
printf '\n| case | sizes | runner growth | peer growth |\n|---|---|---|---|\n'
for key in list mask stat local; do
  for n in "${sizes[@]}"; do
    for m in "${sizes[@]}"; do
      [ "$((m * 4))" -eq "$n" ] || continue
      printf '| %s | %s -> %s | %.2f | %.2f |\n' "$key" "$m" "$n" \
        "$(calc "$(median "$key$n-runner") / $(median "$key$m-runner")")" \
        "$(calc "$(median "$key$n-peer") / $(median "$key$m-peer")")"
    done
  done
done
