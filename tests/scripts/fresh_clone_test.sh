#!/usr/bin/env bash
# The tree as a new contributor gets it, built and tested by an ordinary user: a copy of
# every file git knows (no build, no var/), owned by that user, whose PATH has no sbin
# directories; ./test.sh -L 'unit|fixture' must pass, every server fixture must start (or
# write its reason to skip), and every skipped test must say why. As root the test runs
# it as the user velmora-fresh (made here when missing, removed again afterwards), with a
# copy of root's compiler cache so the build takes minutes; otherwise as the caller.
# Prints how long the build and the tests took.
#   fresh_clone_test.sh SOURCE_DIR
#   VELMORA_FRESH_CTEST_ARGS   other ctest arguments for the copy (e.g. "-LE fresh" for the
#                              whole suite as an ordinary user, which takes far longer)
set -euo pipefail
src="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

user="$(id -un)"
created=0
if [[ $(id -u) -eq 0 ]]; then
    user=velmora-fresh
    if ! getent passwd "$user" >/dev/null; then
        useradd --create-home --shell /bin/bash --comment "Velmora fresh-clone test" "$user"
        created=1
    fi
fi
home="$(getent passwd "$user" | cut -d: -f6)"
# A login's environment: no sbin on the PATH, no variables of the caller's build.
as_user() {
    local run=()
    [[ $(id -u) -eq 0 ]] && run=(runuser -u "$user" --)
    "${run[@]}" env -i HOME="$home" USER="$user" LOGNAME="$user" LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/bin:/usr/bin:/bin ${VELMORA_JOBS:+VELMORA_JOBS="$VELMORA_JOBS"} \
        ${CCACHE_DIR:+CCACHE_DIR="$CCACHE_DIR"} ${runtime:+XDG_RUNTIME_DIR="$runtime"} "$@"
}
work="$(as_user mktemp -d)"
# The runtime directory Qt wants, inside the scratch directory so nothing stays in /tmp.
runtime="$work/runtime"
as_user mkdir -m 700 "$runtime"
cleanup() {
    if ((created)); then
        # Whatever the user left running (a fixture that failed to stop) goes with the user.
        pkill -KILL -u "$user" 2>/dev/null || true
        sleep 0.5
        userdel --remove "$user" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
clone="$work/velmora"

# The files of the tree: what git tracks or would add (untracked but not ignored).
as_user mkdir "$clone"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$src" ls-files -z --cached --others --exclude-standard |
        (cd "$src" && while IFS= read -r -d '' f; do [[ -e $f || -L $f ]] && printf '%s\0' "$f"; done) |
        tar -C "$src" --null -T - -cf - | as_user tar -C "$clone" -xf -
else
    tar -C "$src" --exclude='./build*' --exclude=./var --exclude=./dist -cf - . | as_user tar -C "$clone" -xf -
fi
[[ -x $clone/test.sh ]] || fail "the copy has no test.sh"

# root's compiler cache, copied for the user (read access to root's own is not given).
if [[ $(id -u) -eq 0 ]] && command -v ccache >/dev/null; then
    cache="$(ccache -k cache_dir 2>/dev/null || true)"
    if [[ -n $cache && -d $cache ]]; then
        CCACHE_DIR="$work/ccache"
        cp -a "$cache" "$CCACHE_DIR"
        chown -R "$user:" "$CCACHE_DIR"
    fi
fi

start=$SECONDS
if ! as_user bash -c 'cd "$1" && ./scripts/build.sh' _ "$clone" >"$work/build.out" 2>&1; then
    tail -n 40 "$work/build.out" >&2
    fail "the build as $user failed"
fi
built=$SECONDS
status=0
read -r -a ctest_args <<<"${VELMORA_FRESH_CTEST_ARGS:--L unit|fixture}"
as_user bash -c 'cd "$1" && shift && ./test.sh "$@"' _ "$clone" "${ctest_args[@]}" >"$work/test.out" 2>&1 || status=$?
done_at=$SECONDS
echo "as $user: build $((built - start)) s, ./test.sh ${ctest_args[*]} $((done_at - built)) s"
if ((status != 0)); then
    grep -E 'Failed|\*\*\*|FAIL' "$work/test.out" | head -n 40 >&2 || true
    tail -n 60 "$work/test.out" >&2
    fail "./test.sh as $user exited $status"
fi
grep -q 'tests passed' "$work/test.out" || { tail -n 40 "$work/test.out" >&2; fail "no test summary"; }
# Every fixture ran its start script; one that cannot run as this user wrote why.
fixtures="$(grep -c 'Test #[0-9]*: server_[a-z0-9]*_start \.* *Passed' "$work/test.out" || true)"
((fixtures > 0)) || fail "no server fixture started"
for env in "$clone"/build/test-servers/*.env; do
    [[ -e $env ]] || continue
    grep -q '^SKIP=$' "$env" && fail "$(basename "$env") skips without a reason"
    grep -q '^SKIP=' "$env" && echo "the $(basename "$env" .env) server skips its tests: $(sed -n 's/^SKIP=//p' "$env")"
done
sed -n '/^Why the skipped tests were skipped:/,$p' "$work/test.out"
grep -F '(no reason given)' "$work/test.out" && fail "a skipped test gives no reason"
grep -E 'Test +#[0-9]+: .*\*\*\*Skipped' "$work/test.out" >/dev/null &&
    ! grep -q '^Why the skipped tests were skipped:' "$work/test.out" && fail "skipped tests without the list of reasons"
echo "fresh clone as $user: $fixtures fixtures started, $(grep -c '\*\*\*Skipped' "$work/test.out" || true) tests skipped"
