#!/usr/bin/env bash
# Time to extract one 300 KB member with sfxstub.exe under DOSBox at a fixed
# cycle count: method 11, method 10, and the same bytes stored (the reading,
# writing and CRC alone, with no decoder), each the median of several runs.
# Times are DOSBox's own (BIOS timer ticks of 1/18.2 s read before and after
# each run), so they do not depend on how fast the host is.
#
#   bash bench/dos_extract_time.sh [BUILD_DIR] [CYCLES] [RUNS]
#
# BUILD_DIR holds sfxtool and sfxstub.exe (default: build); CYCLES defaults
# to 3000 (DOSBox's cycles=fixed; 3000 is what it runs real-mode programs at
# by default), RUNS to 3. SFX_DOS_STUB names another
# stub image to time (an older build, for a before and after).
. "$(dirname "$0")/lib.sh"
cycles=${2:-3000}
runs=${3:-3}
bench_build "${1:-build}"
stub=${SFX_DOS_STUB:-$build/sfxstub.exe}
[ -f "$stub" ] || { echo "need $stub: build first" >&2; exit 2; }
command -v dosbox >/dev/null || { echo "dosbox is needed" >&2; exit 2; }

bench_work
mkdir -p "$work/c" "$work/d"

# 300 KB of text-like data: words of a small vocabulary, seeded.
python3 - "$work/DATA.TXT" <<'PY'
import random, sys
rng = random.Random(7)
words = ("alpha beta gamma delta file data record member archive stub table "
         "value index block window code tree length offset").split()
out, n = [], 0
while n < 300 * 1024:
    w = rng.choice(words) + (" " if rng.random() < 0.9 else "\r\n")
    out.append(w); n += len(w)
open(sys.argv[1], "w", newline="").write("".join(out)[:300 * 1024])
PY
for m in 11 10 2; do
  "$tool" create -q -f --stub "$stub" -m "$m" "$work/c/M$m.EXE" "$work/DATA.TXT" >/dev/null
done

# TICKS.COM prints the BIOS timer count at 0040:006C in decimal.
cat > "$work/ticks.S" <<'ASM'
        .code16
        .text
        .globl  _start
_start: movw    $0x40, %ax
        movw    %ax, %es
        movl    %es:0x6C, %eax
        movl    $10, %ecx
        xorw    %bx, %bx
1:      xorl    %edx, %edx
        divl    %ecx
        pushw   %dx
        incw    %bx
        testl   %eax, %eax
        jnz     1b
2:      popw    %dx
        addb    $'0', %dl
        movb    $2, %ah
        int     $0x21
        decw    %bx
        jnz     2b
        movb    $2, %ah
        movb    $0x0D, %dl
        int     $0x21
        movb    $2, %ah
        movb    $0x0A, %dl
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21
ASM
as --32 "$work/ticks.S" -o "$work/ticks.o"
ld -m elf_i386 --oformat binary -Ttext 0x100 -e _start "$work/ticks.o" -o "$work/c/TICKS.COM"

{
  printf '@echo off\r\nc:\r\n'
  for m in 11 10 2; do
    for ((r = 0; r < runs; ++r)); do
      printf 'echo M%s >> D:\\TIMES.TXT\r\n' "$m"
      printf 'TICKS.COM >> D:\\TIMES.TXT\r\n'
      printf 'M%s.EXE /W > NUL\r\n' "$m"
      printf 'TICKS.COM >> D:\\TIMES.TXT\r\n'
    done
  done
  printf 'echo done > D:\\DONE.TXT\r\n'
} > "$work/d/RUN.BAT"
cat > "$work/dosbox.conf" <<END
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
core=normal
cycles=fixed $cycles
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$work/c"
mount d "$work/d"
call D:\\RUN.BAT
exit
END
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$work" timeout 1200 \
  dosbox -conf "$work/dosbox.conf" -exit >/dev/null 2>&1 || true
[ -f "$work/d/DONE.TXT" ] || { echo "DOSBox did not finish" >&2; exit 1; }
cmp -s "$work/c/DATA.TXT" "$work/DATA.TXT" || { echo "the member was not extracted whole" >&2; exit 1; }

echo "stub $(basename "$stub") ($(stat -c %s "$stub") bytes), DOSBox cycles=fixed $cycles, median of $runs"
tr -d '\r' < "$work/d/TIMES.TXT" | awk '
  /^M/ { name = $1; getline a; getline b; t[name] = t[name] " " (b - a) }
  END {
    label["M11"] = "method 11"; label["M10"] = "method 10"; label["M2"] = "stored"
    for (k in t) {
      n = split(substr(t[k], 2), v, " ")
      for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
      printf "%-10s 300 KB  %6.2f s  (%d ticks)\n", label[k], v[int((n + 1) / 2)] / 18.2065, v[int((n + 1) / 2)]
    }
  }' | sort
