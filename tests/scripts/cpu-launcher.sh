#!/usr/bin/env bash
# A compiler and linker launcher that measures the CPU time of each build step:
#   cmake -DCMAKE_CXX_COMPILER_LAUNCHER=.../cpu-launcher.sh \
#         -DCMAKE_CXX_LINKER_LAUNCHER=.../cpu-launcher.sh ...
# appends "user system output" lines to $KIVO_CPU_LOG (build/cpu.log by
# default); tests/scripts/build-cpu.sh sums them. Test code always really
# compiles (its figure is what the measure is for); the product goes through
# ccache when KIVO_CPU_CCACHE_PRODUCT=1, for measuring the test side alone.
log=${KIVO_CPU_LOG:-cpu.log}
out=unknown
prev=
for arg in "$@"; do
  [ "$prev" = -o ] && out=$arg
  prev=$arg
done
run=("$@")
if [ "${KIVO_CPU_CCACHE_PRODUCT:-}" = 1 ] && [[ $out != tests/* ]] &&
  [[ " $* " == *" -c "* ]]; then
  run=(ccache "$@")
fi
exec /usr/bin/time -a -o "$log" -f "%U %S $out" "${run[@]}"
