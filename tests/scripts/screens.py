#!/usr/bin/python3
"""Rebuilds a caller's screen with an independent terminal emulator (pyte) and compares it with
the local screen. The one place the tests use pyte.

    screens.py CALLER_FILE FORM LOCAL_FILE ROWS
    screens.py --cells CURSOR_X CURSOR_Y CALLER_FILE FORM CELLS_FILE ROWS

CALLER_FILE holds the bytes a caller's terminal was given (code page 437), in the caller's
FORM: ansi, avatar or plain; ansi-utf8 is ansi whose characters came as UTF-8 (a caller's
terminal that speaks UTF-8), and must be whole UTF-8. The local screen is what the sysop's terminal was given, in
LOCAL_FILE (ncurses output for TERM=xterm, UTF-8, rebuilt by pyte too), or with --cells the
local screen's video memory itself, in CELLS_FILE (80 x 25 character and attribute bytes),
with its cursor at CURSOR_X, CURSOR_Y (1-based). The first ROWS rows of both screens (80
columns) are compared: characters always; for ansi and avatar also the colours as PC
attributes (background on every cell, foreground and intensity where a character shows; pyte
keeps no blink). For ansi and avatar the cursor must stand at the same place too.

Exit code 0 when the screens agree, 1 when they differ (the differences and both screens are
printed), 2 when a caller's byte stream breaks the rules of its form.
"""
import sys

import pyte

COLUMNS, LINES = 80, 25
# pyte's colour names in ANSI order; ANSI colour n is PC colour ORDER[n].
NAMES = ['black', 'red', 'green', 'brown', 'blue', 'magenta', 'cyan', 'white']
ORDER = [0, 4, 2, 6, 1, 5, 3, 7]


class Screen(pyte.Screen):
    """pyte's screen plus the repeat of the last character (CSI n b), which ncurses uses."""

    last = ' '

    def draw(self, data):
        if data:
            self.last = data[-1]
        super().draw(data)

    def repeat_last(self, count=1):
        super().draw(self.last * max(count, 1))


class Stream(pyte.Stream):
    csi = dict(pyte.Stream.csi, b='repeat_last')


class ByteStream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, b='repeat_last')


def sgr(attribute):
    """The ANSI colour sequence of a PC attribute."""
    parts = ['0']
    if attribute & 0x08:
        parts.append('1')
    if attribute & 0x80:
        parts.append('5')
    parts.append('3%d' % ORDER[attribute & 7])
    parts.append('4%d' % ORDER[(attribute >> 4) & 7])
    return '\x1b[' + ';'.join(parts) + 'm'


class BadStream(Exception):
    pass


def avatar_to_ansi(data):
    """Carries the AVATAR codes of a caller's stream out as ANSI, for pyte to show."""
    out = []
    i = 0
    while i < len(data):
        b = data[i]
        if b == 0x1B:
            raise BadStream('ESC at byte %d of an AVATAR stream' % i)
        if b == 0x0C:  # clear screen, home
            out.append('\x1b[2J\x1b[H')
            i += 1
        elif b == 0x19:  # repeat: Ctrl-Y character count
            if i + 2 >= len(data):
                raise BadStream('cut Ctrl-Y at byte %d' % i)
            out.append(bytes([data[i + 1]]).decode('cp437') * data[i + 2])
            i += 3
        elif b == 0x16:
            if i + 1 >= len(data):
                raise BadStream('cut Ctrl-V at byte %d' % i)
            code = data[i + 1]
            if code == 0x01:
                out.append(sgr(data[i + 2]))
                i += 3
            elif code == 0x02:
                out.append('\x1b[5m')
                i += 2
            elif code in (0x03, 0x04, 0x05, 0x06):
                out.append('\x1b[' + {3: 'A', 4: 'B', 5: 'D', 6: 'C'}[code])
                i += 2
            elif code == 0x07:
                out.append('\x1b[K')
                i += 2
            elif code == 0x08:
                out.append('\x1b[%d;%dH' % (data[i + 2], data[i + 3]))
                i += 4
            else:
                raise BadStream('Ctrl-V %d at byte %d is not used by the door' % (code, i))
        else:
            out.append(bytes([b]).decode('cp437'))
            i += 1
    return ''.join(out)


def plain_to_text(data):
    """A plain-text stream: no escape sequences and no AVATAR codes; a form feed clears the
    screen and homes the cursor."""
    for i, b in enumerate(data):
        if b in (0x1B, 0x16, 0x19):
            raise BadStream('byte %d at %d in a plain-text stream' % (b, i))
    return data.decode('cp437').replace('\x0c', '\x1b[2J\x1b[H')


def caller_screen(data, form):
    screen = Screen(COLUMNS, LINES)
    if form in ('ansi', 'ansi-utf8'):
        for code in (0x16, 0x19):
            if code in data:
                raise BadStream('AVATAR byte %d at %d in an ANSI stream' % (code, data.index(code)))
        if form == 'ansi':
            text = data.decode('cp437')
        else:
            try:
                text = data.decode('utf-8')
            except UnicodeDecodeError as error:
                raise BadStream('not UTF-8: %s' % error)
    elif form == 'avatar':
        text = avatar_to_ansi(data)
    else:
        text = plain_to_text(data)
    Stream(screen).feed(text)
    return screen


def local_screen(data):
    screen = Screen(COLUMNS, LINES)
    ByteStream(screen).feed(data)
    return screen


class Cursor:
    def __init__(self, x, y):
        self.x, self.y = x, y


class CellScreen:
    """The local screen's video memory in the shape of a pyte screen: buffer, cursor, display."""

    def __init__(self, cells, cursor_x, cursor_y):
        self.buffer = []
        for r in range(LINES):
            row = []
            for c in range(COLUMNS):
                ch, attr = cells[(r * COLUMNS + c) * 2], cells[(r * COLUMNS + c) * 2 + 1]
                row.append(pyte.screens.Char(
                    data=bytes([ch]).decode('cp437'), fg=NAMES[ORDER[attr & 7]],
                    bg=NAMES[ORDER[(attr >> 4) & 7]], bold=bool(attr & 8)))
            self.buffer.append(row)
        self.cursor = Cursor(cursor_x - 1, cursor_y - 1)
        self.display = [''.join(cell.data for cell in row) for row in self.buffer]


def cell_colours(cell):
    fg = 7 if cell.fg == 'default' else ORDER[NAMES.index(cell.fg)]
    bg = 0 if cell.bg == 'default' else ORDER[NAMES.index(cell.bg)]
    return fg | (8 if cell.bold else 0), bg


def differences(caller, local, rows, colours):
    problems = []
    for r in range(rows):
        for c in range(COLUMNS):
            got, want = caller.buffer[r][c], local.buffer[r][c]
            bad = []
            if got.data != want.data:
                bad.append('char %r, local %r' % (got.data, want.data))
            elif colours:
                (gfg, gbg), (wfg, wbg) = cell_colours(got), cell_colours(want)
                if gbg != wbg:
                    bad.append('background %d, local %d' % (gbg, wbg))
                if want.data != ' ' and gfg != wfg:
                    bad.append('foreground %d, local %d' % (gfg, wfg))
            if bad:
                problems.append('column %d row %d: %s' % (c + 1, r + 1, '; '.join(bad)))
    if colours and (caller.cursor.x, caller.cursor.y) != (local.cursor.x, local.cursor.y):
        problems.append('cursor at %d,%d, local %d,%d' % (caller.cursor.x + 1, caller.cursor.y + 1,
                                                          local.cursor.x + 1, local.cursor.y + 1))
    return problems


def main():
    args = sys.argv[1:]
    cells_cursor = None
    if args[0] == '--cells':
        cells_cursor = int(args[1]), int(args[2])
        args = args[3:]
    caller_file, form, local_file, rows = args[0], args[1], args[2], int(args[3])
    try:
        caller = caller_screen(open(caller_file, 'rb').read(), form)
    except BadStream as error:
        print(error)
        return 2
    local_data = open(local_file, 'rb').read()
    if cells_cursor is None:
        local = local_screen(local_data)
    else:
        local = CellScreen(local_data, *cells_cursor)
    problems = differences(caller, local, rows, form != 'plain')
    if not problems:
        return 0
    print('\n'.join(problems[:20]))
    print('caller:')
    print('\n'.join('|' + line.rstrip() for line in caller.display[:rows]))
    print('local:')
    print('\n'.join('|' + line.rstrip() for line in local.display[:rows]))
    return 1


if __name__ == '__main__':
    sys.exit(main())
