#!/bin/sh
# Dependencies point down: fails when a file includes a header of a layer above its own.
#   core (values, series, symbols, contexts, memory)  <  text (scanner, molder)
#     <  eval, series, numbers, host, graphics, view  <  shell (start-up, console)
# usage: layering.sh <source root>
root=${1:-.}
status=0
# check <files> <forbidden include prefixes...>
check() {
  files=$1
  shift
  for prefix in "$@"; do
    hits=$(grep -n "#include \"$prefix/" $files 2>/dev/null)
    if [ -n "$hits" ]; then
      echo "$hits" | sed "s|^|layering: includes $prefix/: |"
      status=1
    fi
  done
}
check "$root/src/core/*" eval shell text series numbers host graphics view
check "$root/src/text/*" eval shell series numbers host graphics view
check "$(ls "$root"/src/*/*.cpp "$root"/src/*/*.h "$root"/src/view/*/*.cpp "$root"/src/view/*/*/*.cpp 2>/dev/null | grep -v '/src/shell/')" shell
# Outside the evaluator, its one header is eval/api.h.
hits=$(grep -n '#include "eval/' $(ls "$root"/src/*/*.cpp "$root"/src/*/*.h "$root"/src/view/*/*.cpp "$root"/src/view/*/*.h "$root"/src/view/*/*/*.cpp 2>/dev/null | grep -v '/src/eval/') | grep -v '"eval/api.h"')
if [ -n "$hits" ]; then
  echo "$hits" | sed "s|^|layering: includes the evaluator's inner header: |"
  status=1
fi
[ $status = 0 ] && echo "layering: every include points down"
exit $status
