#!/bin/sh
# Usage: loads_what_it_uses_test.sh ARCON PICTURES_TOOL
# The command line loads the window, video and recognition libraries only when a command uses them:
# arcon links none of them, a listing over the embedded services loads none, a query loads the
# recognition module (and finds the target), and without the module a query fails with a clear error
# while the rest goes on working.
set -u
arcon=$1
pictures=$2
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d "$(dirname "$arcon")/loads-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" ARCON_VWS_URL= ARCON_VWS_ACCESS_KEY= ARCON_VWS_SECRET_KEY= ARCON_CONTENT_URL=
export ARCON_VWQ_URL= ARCON_VWS_CLIENT_ACCESS_KEY= ARCON_VWS_CLIENT_SECRET_KEY=

linked=$(ldd "$arcon" | grep -E 'libSDL|libav|libsw|libopencv')
[ -z "$linked" ] || fail "arcon links $linked"

# The shared objects a run of arcon initialises, from the dynamic loader's trace.
loaded() {
    rm -f "$work"/ld.*
    LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$@" >"$work/out" 2>"$work/err"
    status=$?
    grep -h 'calling init:' "$work"/ld.* | sed 's/.*calling init: //'
    return $status
}

"$pictures" "$work/pictures" >/dev/null || fail "drawing the pictures"
target="$work/pictures/target.png"
id=$("$arcon" vws --data "$work/data" add --name poster --image "$target" 2>/dev/null) || fail "vws add"
list=$(loaded "$arcon" vws --data "$work/data" list) || fail "vws list: $(cat "$work/err")"
grep -q "^$id	poster" "$work/out" || fail "vws list did not show the target: $(cat "$work/out")"
case "$list" in *opencv*|*arcon-recognition*|*SDL*) fail "vws list loaded: $list" ;; esac
list=$(loaded "$arcon" --help) || fail "--help"
case "$list" in *opencv*|*arcon-recognition*|*SDL*) fail "--help loaded: $list" ;; esac

"$arcon" vws --data "$work/data" wait "$id" >/dev/null 2>&1 || fail "vws wait"
list=$(loaded "$arcon" vws --data "$work/data" query "$target") || fail "vws query: $(cat "$work/err")"
found=$(cat "$work/out")
case "$found" in "$id	poster"*) ;; *) fail "vws query found '$found'" ;; esac
case "$list" in *arcon-recognition.so*) ;; *) fail "vws query did not load the recognition module" ;; esac

# The same executable without the module beside it.
mkdir "$work/alone"
ln "$arcon" "$work/alone/arcon" 2>/dev/null || cp "$arcon" "$work/alone/arcon"
"$work/alone/arcon" vws --data "$work/data" list >/dev/null 2>&1 || fail "vws list without the module"
err=$("$work/alone/arcon" vws --data "$work/data" query "$target" 2>&1 >/dev/null) \
    && fail "a query without the module succeeded"
case "$err" in "arcon vws query: the embedded local query service cannot recognise pictures: the recognition module did not load ("*"/alone/arcon-recognition.so: missing"*) ;;
    *) fail "a query without the module said: $err" ;; esac
echo "ok"
