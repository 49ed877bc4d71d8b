#!/bin/sh
# Usage: install_and_completion_test.sh BUILD_DIR ARCON
# Installs the build into a staging folder (as `make install DESTDIR=...` does) and checks the files, then
# loads the bash completion and asks it for a few words.
set -u
build=$1
arcon=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR="$stage" cmake --install "$build" --prefix /usr/local >/dev/null || fail "cmake --install"
for f in bin/arcon share/man/man1/arcon.1 share/man/man1/arcon-vws-list.1 share/man/man1/arcon-publish.1 \
         share/bash-completion/completions/arcon share/zsh/site-functions/_arcon \
         share/fish/vendor_completions.d/arcon.fish share/arcon/examples/poster.json \
         libexec/arcon/arcon_example_pictures libexec/arcon/arcon-window libexec/arcon/arcon-recognition.so; do
    [ -s "$stage/usr/local/$f" ] || fail "missing $f"
done
"$stage/usr/local/bin/arcon" -V | grep -q '^arcon ' || fail "-V"
# studio and view run in the window program, found in ../libexec/arcon once installed; its messages and
# exit status are the command's own.
err=$("$stage/usr/local/bin/arcon" view "$stage/no-such.png" 2>&1 >/dev/null); status=$?
[ $status -eq 1 ] && [ "$err" = "arcon view: $stage/no-such.png: no such file" ] \
    || fail "installed arcon view said ($status): $err"
# The recognition module is found in ../libexec/arcon as well: a query over the embedded services runs.
err=$(XDG_CONFIG_HOME="$stage/config" ARCON_VWS_URL= ARCON_VWS_ACCESS_KEY= ARCON_VWS_SECRET_KEY= ARCON_VWQ_URL= \
      ARCON_VWS_CLIENT_ACCESS_KEY= ARCON_VWS_CLIENT_SECRET_KEY= \
      "$stage/usr/local/bin/arcon" vws --data "$stage/data" query "$(dirname "$0")/../data/graphics/small.png" 2>&1 >/dev/null)
case "$?$err" in 0*"no target recognised"*) ;; *) fail "installed arcon vws query said: $err" ;; esac
rm "$stage/usr/local/libexec/arcon/arcon-window"
err=$("$stage/usr/local/bin/arcon" view "$stage/no-such.png" 2>&1 >/dev/null); status=$?
case "$status $err" in
    "1 arcon view: the window program arcon-window is missing (looked for $stage/usr/local/bin/arcon-window, $stage/usr/local/libexec/arcon/arcon-window);"*) ;;
    *) fail "arcon view without the window program said ($status): $err" ;;
esac

"$arcon" completion bash > "$stage/c.bash" || fail "completion bash"
bash -n "$stage/c.bash" || fail "the bash completion does not parse"
"$arcon" completion zsh > "$stage/c.zsh" || fail "completion zsh"
bash -n "$stage/c.zsh" || fail "the zsh completion does not parse"
words=$(bash -c '. "$1"; COMP_WORDS=(arcon vws li); COMP_CWORD=2; _arcon; echo "${COMPREPLY[*]}"' _ "$stage/c.bash")
[ "$words" = "list" ] || fail "arcon vws li<TAB> offered '$words'"
words=$(bash -c '. "$1"; COMP_WORDS=(arcon pub); COMP_CWORD=1; _arcon; echo "${COMPREPLY[*]}"' _ "$stage/c.bash")
[ "$words" = "publish" ] || fail "arcon pub<TAB> offered '$words'"
"$arcon" completion tcsh >/dev/null 2>&1 && fail "an unknown shell was accepted"
# Usage errors: one line, a suggestion for a near miss, the help of the command concerned, status 2.
err=$("$arcon" pubish 2>&1 >/dev/null); status=$?
[ $status -eq 2 ] || fail "arcon pubish exited $status"
[ "$err" = "arcon: The following argument was not expected: pubish; did you mean 'arcon publish'? (see 'arcon --help')" ] \
    || fail "arcon pubish said: $err"
# A command that takes only sub-commands names the word it does not know, never an option's value.
err=$("$arcon" vws --data "$stage/d" lsit 2>&1 >/dev/null)
[ "$err" = "arcon vws: unknown sub-command 'lsit'; did you mean 'arcon vws list'? (see 'arcon vws --help')" ] \
    || fail "arcon vws lsit said: $err"
err=$("$arcon" vws --data "$stage/d" 2>&1 >/dev/null)
[ "$err" = "arcon vws: no sub-command given (see 'arcon vws --help')" ] || fail "arcon vws alone said: $err"
err=$("$arcon" vws list --jsno 2>&1 >/dev/null)
case "$err" in *"did you mean '--json'? (see 'arcon vws list --help')") ;; *) fail "vws list --jsno said: $err" ;; esac
# JSON syntax errors of settings and construction files name line and column.
printf '{"data": "x",\n "vws_url": }\n' > "$stage/settings.json"; chmod 600 "$stage/settings.json"
err=$("$arcon" vws --config "$stage/settings.json" list 2>&1 >/dev/null)
[ "$err" = "arcon vws list: settings file $stage/settings.json: invalid JSON at line 2, column 13" ] \
    || fail "broken settings file said: $err"
printf '{"target": {"picture": "a.png"},\n "elements": [}\n' > "$stage/bad.json"
err=$("$arcon" publish --dry-run "$stage/bad.json" 2>&1 >/dev/null)
[ "$err" = "arcon publish: $stage/bad.json: invalid JSON at line 2, column 15" ] \
    || fail "broken construction file said: $err"
echo "ok"
