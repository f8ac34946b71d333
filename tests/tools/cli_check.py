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


def check_quiet(vanto, *_):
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


class Terminal:
    """The interpreter's console at a pseudo-terminal, driven as a person would type."""

    def __init__(self, vanto, home):
        import pty
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ['HOME'] = home
            os.environ['TERM'] = 'xterm'
            os.execv(vanto, [vanto])
        self.out = b''

    def wait_for(self, text, timeout=20):
        import select, time
        end = time.time() + timeout
        while text not in self.out and time.time() < end:
            r, _, _ = select.select([self.fd], [], [], 0.1)
            if r:
                try:
                    self.out += os.read(self.fd, 4096)
                except OSError:
                    break
        return text in self.out

    def step(self, keys, then, settle=0.0):
        """Types keys, waits for `then` in what the terminal shows next, then lets the program
        run on for `settle` seconds (an endless expression, before it is interrupted)."""
        import time
        self.out = b''
        os.write(self.fd, keys)
        ok = self.wait_for(then)
        if settle:
            time.sleep(settle)
        return ok

    def finish(self):
        """Ends the console with Ctrl-D; one that does not leave within seconds is killed, so
        that a failing step ends the test instead of hanging it."""
        import signal, time
        # The prompt is written just before the editor takes the terminal over from line mode; a
        # Ctrl-D typed in that instant is the terminal's end of line, not a key. A person types
        # after the prompt has been there a moment, and so does this.
        time.sleep(0.5)
        end = time.time() + 10
        next_press = 0
        while time.time() < end:
            if time.time() >= next_press:
                os.write(self.fd, b'\x04')
                next_press = time.time() + 1
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return status
            self.wait_for(b'\x00', 0.1)  # drain the terminal meanwhile
        os.kill(self.pid, signal.SIGKILL)
        _, status = os.waitpid(self.pid, 0)
        return status


def check_terminal(vanto, *_):
    try:
        import pty  # noqa: F401
    except ImportError:
        return SKIP
    with tempfile.TemporaryDirectory() as home:
        t = Terminal(vanto, home)
        if not t.wait_for(b'>> '):
            sys.stderr.write('no prompt at a terminal: %r\n' % t.out)
            return 1
        steps = [
            # (keys, what must follow, seconds to let an endless expression run on)
            (b'kept-value: 41\n', b'== 41\r\n>> ', 0),
            # Ctrl-C stops each kind of endless run and the console goes on, definitions kept.
            (b'print "go" forever [kept-value: kept-value]\n', b'go\r\n', 0.2),
            (b'\x03', b'** Script error: halt\r\n>> ', 0),
            (b'f: func [n] [either n < 2 [n] [(f n - 1) + f n - 2]] print "go" f 60\n', b'go\r\n', 0.2),
            (b'\x03', b'** Script error: halt\r\n>> ', 0),
            (b'i: 0 print "go" loop 2000000000 [i: i + 1]\n', b'go\r\n', 0.2),
            (b'\x03', b'** Script error: halt\r\n>> ', 0),
            (b'print "go" attempt [try [while [true] [i: i + 1]]]\n', b'go\r\n', 0.2),
            (b'\x03', b'** Script error: halt\r\n>> ', 0),
            (b'kept-value + 1\n', b'== 42\r\n>> ', 0),
            # Ctrl-C while typing gives up the line.
            (b'1 +', b'1 +', 0),
            (b'\x03', b'>> ', 0),
            (b'2\n', b'== 2\r\n>> ', 0),
            # Tab completes defined words, and fields after a path's slash.
            (b'kept-v\t', b'alue', 0),
            (b'\n', b'== 41\r\n>> ', 0),
            (b'obj: make object! [some-field: 7]\n', b'>> ', 0),
            (b'obj/some-f\t\n', b'== 7\r\n>> ', 0),
        ]
        ok = True
        for keys, then, settle in steps:
            if not t.step(keys, then, settle):
                sys.stderr.write('after typing %r expected %r, the terminal shows %r\n' % (keys, then, t.out))
                ok = False
                break
        t.step(b'quit\n', b'\n')
        ok &= expect('status after quit', t.finish(), 0)
    # Ctrl-D at an empty prompt leaves, in a session of its own.
    with tempfile.TemporaryDirectory() as home:
        t = Terminal(vanto, home)
        if not t.wait_for(b'>> '):
            sys.stderr.write('no prompt at a terminal: %r\n' % t.out)
            return 1
        ok &= expect('status after Ctrl-D', t.finish(), 0)
    # Outside the console an interrupt ends the run as shells expect (status 130).
    import signal, time
    with tempfile.TemporaryDirectory() as d:
        script = os.path.join(d, 'endless.vnt')
        with open(script, 'w') as f:
            f.write('print "started" forever []\n')
        p = subprocess.Popen([vanto, '-q', script], stdout=subprocess.PIPE)
        p.stdout.readline()
        p.send_signal(signal.SIGINT)
        code = p.wait(timeout=20)
        ok &= expect('status of an interrupted script', 128 - code if code < 0 else code, 130)
    return ok


def check_install(vanto, source):
    import re, shutil, stat
    build = os.path.dirname(vanto)
    if not shutil.which('cmake') or not os.path.exists(os.path.join(build, 'cmake_install.cmake')):
        return SKIP
    ok = True
    with tempfile.TemporaryDirectory() as d:
        prefix = os.path.join(d, 'prefix')
        code, out, err = run(['cmake', '--install', build, '--prefix', prefix])
        if not expect('cmake --install: ' + err.decode(errors='replace'), code, 0):
            return False
        bindir = os.path.join(prefix, 'bin')
        ok &= expect('vanto is a link to vanto-view', os.readlink(os.path.join(bindir, 'vanto')), 'vanto-view')
        man = os.path.join(prefix, 'share', 'man', 'man1', 'vanto.1')
        ok &= expect('man page installed', os.path.exists(man), True)
        # Every variable the interpreter reads is in the man page.
        names = set()
        for top, _, files in os.walk(os.path.join(source, 'src')):
            for f in files:
                with open(os.path.join(top, f), errors='replace') as fh:
                    names |= set(re.findall(r'getenv\("([A-Z_]+)"\)', fh.read()))
                    fh.seek(0)
                    names |= set(re.findall(r'positive_env\("([A-Z_]+)"\)', fh.read()))
        with open(man) as fh:
            page = fh.read()
        missing = sorted(n for n in names if n not in page)
        ok &= expect('variables missing from the man page', missing, [])
        # Scripts in a directory of their own, run by name from elsewhere, found through PATH.
        scripts = os.path.join(d, 'scripts')
        os.mkdir(scripts)
        for name, first in (('greet', '#!/usr/bin/env vanto'), ('greet-quiet', '#!/usr/bin/env -S vanto -q')):
            path = os.path.join(scripts, name)
            with open(path, 'w') as f:
                f.write(first + '\nprint ["hello" first system/script/args]\n')
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        env = dict(os.environ, PATH=scripts + os.pathsep + bindir + os.pathsep + '/usr/bin:/bin')
        p = subprocess.run(['/bin/sh', '-c', 'cd / && greet world && greet-quiet "big world"'],
                           capture_output=True, env=env, timeout=60)
        lines = p.stdout.decode(errors='replace').split('\n')
        ok &= expect('#! scripts through PATH (status, %s)' % p.stderr.decode(errors='replace'), p.returncode, 0)
        ok &= expect('#! scripts through PATH', [lines[0].startswith('VANTO 2 clone')] + lines[1:],
                     [True, 'hello world', 'hello big world', ''])
        # The wrapper finds its tree through a link to it (only where that tree's build is the
        # one under test: the wrapper builds it first).
        wrapper = os.path.join(source, 'vanto')
        if os.path.realpath(build) == os.path.realpath(os.path.join(source, 'build')):
            link = os.path.join(d, 'linked-vanto')
            os.symlink(wrapper, link)
            code, out, err = run([link, '-q', '--do', 'print 6 * 7'])
            ok &= expect('the wrapper through a link (%s)' % err.decode(errors='replace'), (code, out), (0, b'42\n'))
    return ok


def guide_blocks(text):
    """The console sessions of the guide: (start, end) of each ```vanto block's body."""
    import re
    return [(m.start(1), m.end(1)) for m in re.finditer(r'```vanto\n(.*?)```', text, re.S)]


def session(vanto, inputs):
    """What the console shows for the inputs, as a transcript: each prompt with its line, then
    what the line printed (errors included)."""
    p = subprocess.run([vanto, '-q'], input=''.join(i + '\n' for i in inputs).encode(),
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60,
                       env=dict(os.environ, VX_SKIP_VIEW='1'))
    parts = p.stdout.decode(errors='replace').split('>> ')[1:]
    return ''.join('>> %s\n%s' % (line, out) for line, out in zip(inputs, parts))


def check_guide(vanto, source, write=None):
    """Runs every session of docs/guide.md and compares the transcript; with --write, puts
    what the interpreter printed into the guide instead (for its author to read over)."""
    path = os.path.join(source, 'docs', 'guide.md')
    with open(path) as f:
        text = f.read()
    out, at, ok = [], 0, True
    for start, end in guide_blocks(text):
        body = text[start:end]
        inputs = [l[3:] for l in body.split('\n') if l.startswith('>> ')]
        got = session(vanto, inputs)
        if write != '--write' and got != body:
            ok = expect('guide session at line %d' % (text.count('\n', 0, start) + 1), got, body)
        out.append(text[at:start])
        out.append(got)
        at = end
    out.append(text[at:])
    if write == '--write':
        with open(path, 'w') as f:
            f.write(''.join(out))
    return ok


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    vanto, what = os.path.abspath(sys.argv[1]), sys.argv[2]
    check = {'quiet': check_quiet, 'terminal': check_terminal, 'install': check_install, 'guide': check_guide}.get(what)
    if not check:
        sys.stderr.write('unknown check %s\n' % what)
        return 2
    r = check(vanto, *sys.argv[3:])
    return r if isinstance(r, int) and not isinstance(r, bool) else (0 if r else 1)


if __name__ == '__main__':
    sys.exit(main())
