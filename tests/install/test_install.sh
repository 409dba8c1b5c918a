#!/bin/sh
# The door's install into a DESTDIR, twice: first through `make install`, then, after
# the sysop has changed the starter files and the door has made its own, through
# `cmake --install`. The second install must replace the programs and keep every file
# of the sysop's, naming those it kept; the modes must not depend on the umask.
# Usage: test_install.sh <source dir> <build dir>
set -u
src=$1
build=$2
top=$(mktemp -d) || exit 1
trap 'rm -rf "$top"' EXIT
prefix=/sbbs/xtrn/kivado
dir=$top$prefix
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mode() { stat -c %a "$1" 2>/dev/null; }
expectmode() { # file mode
  [ "$(mode "$dir/$1")" = "$2" ] || fail "$1 has mode $(mode "$dir/$1"), not $2"
}
same() { cmp -s "$1" "$2" || fail "$2 differs from $1"; }

umask 077
make -s -C "$src" install BUILD="$build" DESTDIR="$top" PREFIX="$prefix" >"$top/first.out" 2>&1 ||
  { cat "$top/first.out"; fail "make install failed"; exit 1; }
grep -q 'Kept' "$top/first.out" && fail "a first install kept something: $(grep Kept "$top/first.out")"

expectmode . 770
for f in kivado kivado-check; do expectmode "$f" 755; same "$build/$f" "$dir/$f"; done
for f in install-xtrn.ini doc/sysop.md doc/page.png doc/page-phone.png; do expectmode "$f" 644; done
for f in kivado.cfg intro.zol; do expectmode "$f" 660; same "$src/starter/$f" "$dir/$f"; done
same "$src/install-xtrn.ini" "$dir/install-xtrn.ini"
# Nothing but the starter set: no ID list, no offer, no test drive.
extra=$(cd "$dir" && ls | grep -v -x -e kivado -e kivado-check -e install-xtrn.ini -e doc -e kivado.cfg -e intro.zol)
[ -z "$extra" ] || fail "installed files beyond the set: $extra"

# The command line of install-xtrn.ini as the BBS runs it: from the start-up directory,
# the first word through execvp, on a line (a pipe here). Without SBBSNODE the door says so and ends.
out=$(cd "$dir" && : | env -u SBBSNODE ./kivado 15 2>&1)
case $out in *"SBBSNODE environment variable must be set"*) ;; *) fail "./kivado 15 gave: $out" ;; esac
# The installed checker on the starter set: nothing to warn of.
(cd "$dir" && ./kivado-check >"$top/check.out" 2>&1)
rc=$?
[ $rc -eq 0 ] || { cat "$top/check.out"; fail "kivado-check on the starter set: exit $rc"; }
# The timed event of the installed install-xtrn.ini as the BBS runs it: from the door's
# folder, the words of its cmd without a shell, stdin /dev/null. The page goes into the
# web server's root beside xtrn/, in a folder it makes for the sysop alone.
cmd=$(sed -n '/^\[event:/,/^\[/s/^cmd *= *//p' "$dir/install-xtrn.ini")
[ -n "$cmd" ] || fail "no event cmd in the installed install-xtrn.ini"
mkdir -p "$top/sbbs/webv4/root"
(cd "$dir" && set -f && env SBBSNODE="$top/sbbs/node1/" $cmd </dev/null >"$top/event.out" 2>&1)
rc=$?
[ $rc -eq 0 ] || { cat "$top/event.out"; fail "the event's $cmd: exit $rc"; }
web=$top/sbbs/webv4/root/kivado
[ "$(mode "$web")" = 700 ] || fail "the page's folder has mode $(mode "$web"), not 700"
[ -s "$web/kivado.html" ] || fail "the event wrote no $web/kivado.html"
grep -q '^AccessRequirements = level 90$' "$web/webctrl.ini" || fail "no access requirement in $web/webctrl.ini"
rm -rf "$top/sbbs/webv4"

# The sysop's changes, and the files the door and the imports make.
printf 'My board\r\n1\r\nMine\r\n' >"$dir/kivado.cfg"
rm "$dir/intro.zol"
printf 'My own intro\r\n' >"$dir/INTRO.ZOL"
printf '1234567\r\n' >"$dir/10\$code.dat"
for f in activity.log zolp_log.txt profit2.dat; do printf '%s of the sysop\r\n' "$f" >"$dir/$f"; done
printf 'an old build' >"$dir/kivado"
chmod 2750 "$dir"
sysopfiles="kivado.cfg INTRO.ZOL 10\$code.dat activity.log zolp_log.txt profit2.dat"
mkdir "$top/before" && (cd "$dir" && cp -p $sysopfiles "$top/before/")

umask 022
DESTDIR=$top cmake --install "$build" --prefix "$prefix" >"$top/second.out" 2>&1 ||
  { cat "$top/second.out"; fail "cmake --install failed"; exit 1; }
kept=$(sed -n 's/^-- Kept: \([^ ]*\) .*/\1/p' "$top/second.out" | sort | tr '\n' ' ')
[ "$kept" = "$dir/INTRO.ZOL $dir/kivado.cfg " ] || fail "kept list: $kept"
[ -e "$dir/intro.zol" ] && fail "intro.zol installed beside the sysop's INTRO.ZOL"
for f in $sysopfiles; do same "$top/before/$f" "$dir/$f"; done
same "$build/kivado" "$dir/kivado"
expectmode . 2750
expectmode kivado 755

if [ $failures -ne 0 ]; then
  echo "--- first install"; cat "$top/first.out"; echo "--- second install"; cat "$top/second.out"
  exit 1
fi
echo "install: both runs as expected"
