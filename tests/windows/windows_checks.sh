#!/bin/sh
# Checks of the cross-built Windows module made from Linux, one per subcommand:
#   exports  OBJDUMP MODULE                    one export, MainEntry at ordinal 1; system DLLs
#                                              only; no debug sections (a release build)
#   ofx_exports OBJDUMP MODULE                 the two OpenFX entry points only; system DLLs only
#   resource WRESTOOL MODULE PIPL_TESTS BIN    the resource as an independent PE reader sees it
#   render   DEPTH LINUX_RENDER LINUX_MODULE WINDOWS_RENDER MODULE WINE_RUN PREFIX
#            the same scene through both modules, compared pixel for pixel
set -eu

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

exports() {
  objdump=$1 module=$2
  dump=$("$objdump" -p "$module")
  # The name table lists every exported name; the address table every ordinal.
  names=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed 1d |
    sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p')
  [ "$names" = "0 MainEntry" ] || fail "exported names are not just MainEntry: '$names'"
  printf '%s\n' "$dump" | grep -q '^Ordinal Base[[:space:]]*1$' || fail "ordinal base is not 1"
  ordinals=$(printf '%s\n' "$dump" | sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' |
    grep -c '+base\[' || true)
  [ "$ordinals" = 1 ] || fail "$ordinals ordinals exported, expected 1"
  system_imports "$dump"
  debug=$("$objdump" -h "$module" | sed -n 's/^ *[0-9][0-9]* \(\.debug[^ ]*\).*/\1/p' | tr '\n' ' ')
  [ -z "$debug" ] || fail "the release module carries debug sections: $debug"
  echo "exports: MainEntry at ordinal 1; no debug sections; imports:" $imports
}

# Sets $imports from an objdump listing; fails on any non-system library.
system_imports() {
  imports=$(printf '%s\n' "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort)
  for dll in $imports; do
    case $dll in
      kernel32.dll | user32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
      *) fail "imports a non-system library: $dll" ;;
    esac
  done
}

# The OpenFX binary: its two entry points by name and nothing else.
ofx_exports() {
  objdump=$1 module=$2
  dump=$("$objdump" -p "$module")
  names=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed 1d |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' | sort | tr '\n' ' ')
  [ "$names" = "OfxGetNumberOfPlugins OfxGetPlugin " ] ||
    fail "exported names are not just the OpenFX entry points: '$names'"
  system_imports "$dump"
  echo "ofx_exports: OfxGetNumberOfPlugins and OfxGetPlugin; imports:" $imports
}

resource() {
  wrestool=$1 module=$2 pipl_tests=$3 bin=$4
  listing=$("$wrestool" -l "$module")
  echo "$listing"
  [ "$(printf '%s\n' "$listing" | wc -l)" = 1 ] || fail "expected exactly one resource"
  printf '%s\n' "$listing" | grep -q "^--type='PIPL' --name=16000 --language=1033 \[.* size=310\]" ||
    fail "resource is not PIPL 16000, language 1033, 310 bytes"
  extracted=$(mktemp)
  trap 'rm -f "$extracted"' EXIT
  "$wrestool" -x --raw --type=PIPL --name=16000 --language=1033 "$module" >"$extracted"
  VOX_PIPL_FILES="$extracted:$bin" "$pipl_tests" --gtest_filter='PiplFiles.*'
}

render() {
  depth=$1 linux_render=$2 linux_module=$3 windows_render=$4 module=$5
  shift 5
  work=$(dirname "$module")/render-check
  mkdir -p "$work"
  linux_out=$work/linux_$depth.raw
  windows_out=render-check/windows_$depth.raw
  echo "Linux:   $("$linux_render" render "$linux_module" "$depth" "$linux_out")"
  # Under Wine, paths relative to the module's folder spare a path translation.
  start=$(date +%s)
  hash=$(cd "$(dirname "$module")" &&
    "$@" "$(basename "$windows_render")" render "$(basename "$module")" "$depth" "$windows_out")
  echo "Windows: $hash ($(($(date +%s) - start)) s under Wine)"
  "$linux_render" compare "$depth" "$linux_out" "$(dirname "$module")/$windows_out"
}

command=$1
shift
case $command in
  exports | ofx_exports | resource | render) "$command" "$@" ;;
  *) fail "unknown check $command" ;;
esac
