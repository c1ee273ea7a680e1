#!/usr/bin/env python3
"""The windows that the export shows, as the X server shows them, looked at
from another process: runs tst_busy_screen (an export of a million invoices
from the real export dialog, then the completion box shown for real) on the
virtual display that this script runs on, with a window manager (openbox),
and meanwhile dumps the busy window "Várakozás" and the completion box from
the X server (xwd -id) again and again. Every dump of a window shown for
300 ms or more must show it drawn: the busy window light yellow, the
completion box in its light grey face, not black. The test itself then grabs
nothing (PTGSZLAH_SCREEN_WATCHED=1): a grab from inside the program makes it
send its drawing to the X server, which would hide what this looks for.

  xvfb-run -a -s '-screen 0 1920x1080x24' screen_watch.py --platform xcb \\
      [--shots DIR --name PREFIX] -- BUILD/tests/ui/tst_busy_screen
  xvfb-run -a -s '-screen 0 1920x1080x24' screen_watch.py \\
      --platform windows:fontengine=freetype --box-title Tst_busy_screen \\
      -- BUILD-WIN/wine-qt.sh --qtest BUILD-WIN/tests/ui/tst_busy_screen.exe

With --shots the last dump of each window shown 300 ms or more is kept
there as PNG (PREFIX-busy-midrun.png, PREFIX-completion.png)."""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zlib

BUSY = 'Várakozás'


def windows(names):
    """The windows on the display, mapped and viewable, whose names are among
    `names` (letter case aside): name -> window id."""
    out = subprocess.run(['xwininfo', '-root', '-tree'], capture_output=True, text=True,
                         errors='replace').stdout
    wanted = {n.lower(): n for n in names}
    found = {}
    for m in re.finditer(r'^\s*(0x[0-9a-f]+) "([^"]*)"', out, re.M):
        name = wanted.get(m.group(2).lower())
        if name is None or name in found:
            continue
        info = subprocess.run(['xwininfo', '-id', m.group(1)], capture_output=True, text=True,
                              errors='replace').stdout
        if 'IsViewable' in info:
            found[name] = m.group(1)
    return found


def dump(wid):
    """The window's pixels as the X server holds them: (width, height, rows
    of (r, g, b) bytes), or None when it cannot be dumped (gone, unmapped)."""
    r = subprocess.run(['xwd', '-silent', '-id', wid], capture_output=True)
    if r.returncode != 0 or len(r.stdout) < 100:
        return None
    data = r.stdout
    h = struct.unpack('>25I', data[:100])
    header_size, version, fmt, depth, width, height = h[:6]
    byte_order, bpp, bytes_per_line, visual = h[7], h[11], h[12], h[13]
    masks = h[14:17]
    ncolors = h[19]
    if version != 7 or fmt != 2 or bpp not in (24, 32):
        return None
    start = header_size + 12 * ncolors
    step = bpp // 8
    order = 'little' if byte_order == 0 else 'big'
    shifts = []
    for m in masks:
        s = 0
        while m and not m & 1:
            m >>= 1
            s += 1
        shifts.append(s)
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        out = bytearray()
        for x in range(0, width * step, step):
            p = int.from_bytes(line[x:x + step], order)
            out += bytes(((p & mk) >> s) & 0xFF for mk, s in zip(masks, shifts))
        rows.append(bytes(out))
    return width, height, rows


def shares(image):
    """The shares of light yellow, of near-black and of light grey pixels."""
    width, height, rows = image
    yellow = black = grey = 0
    for row in rows:
        for x in range(0, len(row), 3):
            r, g, b = row[x], row[x + 1], row[x + 2]
            if r > 240 and g > 240 and 100 < b < 160:
                yellow += 1
            if r + g + b < 60:
                black += 1
            if r > 200 and g > 200 and b > 200 and abs(r - b) < 24:
                grey += 1
    n = max(1, width * height)
    return yellow / n, black / n, grey / n


def save_png(image, path):
    width, height, rows = image
    raw = b''.join(b'\0' + row for row in rows)

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--platform', required=True, help="Qt's platform for the test (QT_QPA_PLATFORM)")
    ap.add_argument('--box-title', default='Tst_busy_screen',
                    help="the message boxes' caption: the program title of the test program")
    ap.add_argument('--shots')
    ap.add_argument('--name', default='screen')
    ap.add_argument('command', nargs='+')
    a = ap.parse_args()
    BOX = a.box_title
    if not os.environ.get('DISPLAY'):
        sys.exit('screen_watch.py: no display; run it under xvfb-run')

    wm = subprocess.Popen(['openbox', '--sm-disable'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            r = subprocess.run(['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], capture_output=True, text=True)
            if 'window id' in r.stdout:
                break
            time.sleep(0.1)
        else:
            sys.exit('the window manager (openbox) did not start')

        env = dict(os.environ)
        env.pop('QT_SCALE_FACTOR', None)
        env['QT_QPA_PLATFORM'] = a.platform
        env['PTGSZLAH_SCREEN_WATCHED'] = '1'
        env.setdefault('PTGSZLAH_BUSY_INVOICES', '1000000')
        if a.shots:
            os.makedirs(a.shots, exist_ok=True)
            env['PTGSZLAH_SCREENSHOTS'] = a.shots
        out = tempfile.TemporaryFile()
        test = subprocess.Popen(a.command, stdout=out, stderr=subprocess.STDOUT, env=env)

        first_seen = {}  # window name -> when first seen
        dumps = {BUSY: [], BOX: []}  # (seconds shown, yellow, black, grey)
        kept = {}
        undrawn = []

        def drawn(name, d):
            age, yellow, black, grey = d
            return yellow >= 0.5 if name == BUSY else grey >= 0.5 and black <= 0.2

        deadline = time.monotonic() + 1500
        while test.poll() is None and time.monotonic() < deadline:
            now = time.monotonic()
            shown = windows((BUSY, BOX))
            for name in (BUSY, BOX):
                if name not in shown:
                    first_seen.pop(name, None)
                    continue
                first_seen.setdefault(name, now)
                image = dump(shown[name])
                if image is None or image[0] < 40 or image[1] < 20:
                    continue
                age = time.monotonic() - first_seen[name]
                dumps[name].append((age,) + shares(image))
                if a.shots and age >= 0.3 and not drawn(name, dumps[name][-1]):
                    save_png(image, os.path.join(a.shots, f'{a.name}-undrawn-{len(undrawn)}.png'))
                    undrawn.append(age)
                if age >= 0.3:
                    kept[name] = image
            time.sleep(0.05)
        if test.poll() is None:
            test.kill()
            sys.exit('the test did not end in time')
        out.seek(0)
        sys.stdout.write(out.read().decode('utf-8', 'replace'))
        if a.shots:
            if BUSY in kept:
                save_png(kept[BUSY], os.path.join(a.shots, a.name + '-busy-midrun.png'))
            if BOX in kept:
                save_png(kept[BOX], os.path.join(a.shots, a.name + '-completion.png'))
    finally:
        wm.terminate()
        wm.wait()

    failures = []
    if test.returncode != 0:
        failures.append(f'the test failed (exit status {test.returncode})')
    busy = [d for d in dumps[BUSY] if d[0] >= 0.3]
    box = [d for d in dumps[BOX] if d[0] >= 0.3]
    print(f'busy window: {len(dumps[BUSY])} dumps, {len(busy)} shown for 300 ms or more; '
          f'completion box: {len(dumps[BOX])} dumps, {len(box)} shown for 300 ms or more')
    if len(busy) < 3:
        failures.append('the busy window was dumped fewer than 3 times after its first 300 ms')
    for age, yellow, black, grey in busy:
        if yellow < 0.5:
            failures.append(f'the busy window, shown for {age:.2f} s: {yellow:.0%} yellow, {black:.0%} black')
    if not box:
        failures.append('the completion box was not dumped after its first 300 ms')
    for age, yellow, black, grey in box:
        if grey < 0.5 or black > 0.2:
            failures.append(f'the completion box, shown for {age:.2f} s: {grey:.0%} light grey, {black:.0%} black')
    for f in failures:
        print('FAIL:', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
