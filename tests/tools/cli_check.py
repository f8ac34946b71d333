#!/usr/bin/env python3
"""Command-line checks that the script runner cannot make: output compared byte for byte
(quiet runs have no banner for the runner to take off), the console at a pseudo-terminal
(Ctrl-C, Tab), and an installed interpreter found through PATH.

Usage: cli_check.py VANTO-VIEW quiet|terminal|install [SOURCE-ROOT]
Exit status 0 on success, 77 when the check cannot run here (ctest counts it as skipped)."""
import os, subprocess, sys, tempfile

SKIP = 77


def run(args, stdin=b'', env=None):
    p = subprocess.run(args, input=stdin, capture_output=True, timeout=60, env=env)
    return p.returncode, p.stdout, p.stderr


def expect(what, got, want):
    if got != want:
        sys.stderr.write('%s:\n  expected %r\n  got      %r\n' % (what, want, got))
        return False
    return True


def check_quiet(vanto):
    ok = True
    with tempfile.TemporaryDirectory() as d:
        script = os.path.join(d, 'filter.vnt')
        with open(script, 'w') as f:
            f.write('VANTO [title: "filter"]\nforeach a system/script/args [print uppercase a]\n')
        cases = [
            # (arguments, standard input, expected standard output, expected status)
            (['-q', script, 'one', 'two words'], b'', b'ONE\nTWO WORDS\n', 0),
            (['--quiet', '-s', script, 'x'], b'', b'X\n', 0),
            (['-q', '--do', 'prin "no banner"'], b'', b'no banner', 0),
            (['-q', '--do', 'print system/options/quiet'], b'', b'true\n', 0),
            # -q alone is a console without the banner.
            (['-q'], b'1 + 2\n', b'>> == 3\n>> ', 0),
            (['--quiet', '-x'], b'print "hi"\n', b'>> hi\n>> ', 0),
            # Without -q the banner stays, and options after the script are the script's.
            ([script, '-q'], b'', None, 0),
        ]
        for args, stdin, want, status in cases:
            code, out, err = run([vanto] + args, stdin)
            if want is None:
                ok &= expect(' '.join(args), out.split(b'\n', 1)[1], b'-Q\n') and out.startswith(b'VANTO 2 clone')
            else:
                ok &= expect(' '.join(args), out, want)
            ok &= expect(' '.join(args) + ' (status)', code, status)
    return ok


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    vanto, what = os.path.abspath(sys.argv[1]), sys.argv[2]
    check = {'quiet': check_quiet}.get(what)
    if not check:
        sys.stderr.write('unknown check %s\n' % what)
        return 2
    r = check(vanto, *sys.argv[3:])
    return r if isinstance(r, int) and not isinstance(r, bool) else (0 if r else 1)


if __name__ == '__main__':
    sys.exit(main())
