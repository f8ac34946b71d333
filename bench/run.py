#!/usr/bin/env python3
"""Times each benchmark program in VANTO and its peers in one run and prints VANTO/peer ratios.

Usage: bench/run.py [vanto-view] [names...]   (default ../build/vanto-view, every program)
Each program prints one checked line; a peer whose output differs is reported, not timed.
Times are the best of RUNS rounds in which VANTO and its peers take turns.
The geomean line gives, per peer, the geometric mean of the ratios over the goal set (every
program of the first suite but `paths`, a path micro-benchmark kept for its own sake); the
suite2 line does the same over the second suite of everyday programs, kept apart so that the
goal set's figure stays comparable with earlier runs.
"""
import math, os, shutil, subprocess, sys, time

GOAL_SET = {'fib', 'loop', 'strings', 'sort', 'parse', 'objects', 'nbody'}
SUITE2 = {'closures', 'wordcount', 'calc', 'matrix', 'events'}
SETS = [('geomean', GOAL_SET), ('suite2', SUITE2)]

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, 'programs')
PEERS = [('python3', 'py', ['python3']), ('perl', 'pl', ['perl']), ('tcl', 'tcl', ['tclsh']),
         ('lua', 'lua', ['lua5.4'])]
RUNS = 5

def run_once(cmd):
    t0 = time.perf_counter()
    p = subprocess.run(cmd, capture_output=True, text=True)
    dt = time.perf_counter() - t0
    if p.returncode != 0:
        return None, p.stderr.strip()[:200]
    return dt, p.stdout.strip().splitlines()

def time_all(cmds):
    """Best time and last output of each command. The commands take turns, round after round,
    so that a busy spell on a shared machine slows them alike rather than one of them."""
    best = [None] * len(cmds)
    outs = [None] * len(cmds)
    failed = [False] * len(cmds)
    for _ in range(RUNS):
        for i, cmd in enumerate(cmds):
            if failed[i]:
                continue
            dt, out = run_once(cmd)
            if dt is None:
                failed[i] = True
                best[i], outs[i] = None, out
                continue
            outs[i] = out
            best[i] = dt if best[i] is None else min(best[i], dt)
    return list(zip(best, outs))

def main():
    args = sys.argv[1:]
    vanto = os.path.join(HERE, '..', 'build', 'vanto-view')
    if args and os.path.sep in args[0]:
        vanto = args.pop(0)
    names = args or sorted({f.rsplit('.', 1)[0] for f in os.listdir(PROGRAMS) if f.endswith('.vnt')})
    peers = [(n, ext, cmd) for n, ext, cmd in PEERS if shutil.which(cmd[0])]
    print('%-10s %9s' % ('bench', 'vanto') + ''.join(' %9s %6s' % (n, 'ratio') for n, _, _ in peers))
    ratios = {(label, n): [] for label, _ in SETS for n, _, _ in peers}
    for name in names:
        present = [(peer, cmd + [os.path.join(PROGRAMS, name + '.' + ext)]) for peer, ext, cmd in peers
                   if os.path.exists(os.path.join(PROGRAMS, name + '.' + ext))]
        results = time_all([[vanto, os.path.join(PROGRAMS, name + '.vnt')]] + [c for _, c in present])
        t, out = results[0]
        if t is None:
            print('%-10s failed: %s' % (name, out))
            continue
        result = out[-1] if out else ''
        timed = {peer: r for (peer, _), r in zip(present, results[1:])}
        row = '%-10s %9.3f' % (name, t)
        for peer, _, _ in peers:
            if peer not in timed:
                row += ' %9s %6s' % ('-', '-')
                continue
            pt, pout = timed[peer]
            if pt is None or not pout or pout[-1] != result:
                row += ' %9s %6s' % ('differs', '-')
                continue
            row += ' %9.3f %6.2f' % (pt, t / pt)
            for label, members in SETS:
                if name in members:
                    ratios[(label, peer)].append(t / pt)
        print(row)
    for label, members in SETS:
        if not members & set(names):
            continue
        row = '%-10s %9s' % (label, '')
        for peer, _, _ in peers:
            r = ratios[(label, peer)]
            row += ' %9s %6s' % ('(%d)' % len(r), '%.2f' % math.exp(sum(map(math.log, r)) / len(r)) if r else '-')
        print(row)

if __name__ == '__main__':
    main()
