#!/usr/bin/env python3
"""Draws the two circuit pictures of the diagram windows as SVG.

Usage: draw_schematics.py OUTPUT_DIR   (writes schema1.svg and schema2.svg)

Everything is placed by hand on a pixel grid; this script only spares us from writing the
SVG by hand and checks the result: no label may touch another label or a drawn line.
Text widths come from the DejaVu Sans font files when they are installed (the face the
pictures ask for), otherwise from a rough estimate.
"""

import pathlib
import struct
import sys

FONT_FAMILY = "DejaVu Sans"
FONT_FILES = {
    False: "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    True: "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
}

# Colours of a classic schematic editor: parts in dark red, wires in green.
BODY = "#840000"
BODY_FILL = "#ffffd8"
WIRE = "#007000"
PIN_NUMBER = "#840000"
PIN_NAME = "#00585a"
REF = "#00007a"
NOTE = "#303030"
POWER = "#840000"

PITCH = 18  # pin rows of the integrated circuits
DESCENDERS = set("gjpqyQ(),;/|[]{}_µ")
ACCENTED = set("ÉÈÊÀÂÔÎÇ")
STUB = 20  # pin length


class FontMetrics:
    """Advance widths of one TrueType face (cmap format 4 and hmtx only)."""

    def __init__(self, path):
        self.widths = {}
        self.units = 2048
        try:
            data = pathlib.Path(path).read_bytes()
        except OSError:
            return
        tables = {}
        count = struct.unpack(">H", data[4:6])[0]
        for i in range(count):
            tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i : 28 + 16 * i])
            tables[tag.decode("latin-1")] = (offset, length)
        head = tables["head"][0]
        self.units = struct.unpack(">H", data[head + 18 : head + 20])[0]
        hhea = tables["hhea"][0]
        metric_count = struct.unpack(">H", data[hhea + 34 : hhea + 36])[0]
        hmtx = tables["hmtx"][0]
        advances = [
            struct.unpack(">H", data[hmtx + 4 * i : hmtx + 4 * i + 2])[0]
            for i in range(metric_count)
        ]
        cmap = tables["cmap"][0]
        subtables = struct.unpack(">H", data[cmap + 2 : cmap + 4])[0]
        for i in range(subtables):
            platform, encoding, offset = struct.unpack(
                ">HHI", data[cmap + 4 + 8 * i : cmap + 12 + 8 * i]
            )
            if (platform, encoding) not in ((3, 1), (0, 3)):
                continue
            sub = cmap + offset
            if struct.unpack(">H", data[sub : sub + 2])[0] != 4:
                continue
            segs = struct.unpack(">H", data[sub + 6 : sub + 8])[0] // 2
            ends = struct.unpack(f">{segs}H", data[sub + 14 : sub + 14 + 2 * segs])
            base = sub + 16 + 2 * segs
            starts = struct.unpack(f">{segs}H", data[base : base + 2 * segs])
            deltas = struct.unpack(f">{segs}h", data[base + 2 * segs : base + 4 * segs])
            range_at = base + 4 * segs
            ranges = struct.unpack(f">{segs}H", data[range_at : range_at + 2 * segs])
            for s in range(segs):
                for code in range(starts[s], min(ends[s], 0x2FFF) + 1):
                    if ranges[s] == 0:
                        glyph = (code + deltas[s]) & 0xFFFF
                    else:
                        at = range_at + 2 * s + ranges[s] + 2 * (code - starts[s])
                        glyph = struct.unpack(">H", data[at : at + 2])[0]
                        if glyph:
                            glyph = (glyph + deltas[s]) & 0xFFFF
                    if glyph:
                        self.widths[chr(code)] = advances[min(glyph, metric_count - 1)]
            break

    def width(self, text, size):
        if not self.widths:
            return 0.62 * size * len(text)
        units = sum(self.widths.get(c, self.units * 0.62) for c in text)
        return units * size / self.units


METRICS = {bold: FontMetrics(path) for bold, path in FONT_FILES.items()}


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class Sheet:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.items = []
        self.labels = []  # (box, text) for the overlap check
        self.lines = []  # segments for the overlap check

    # -- primitives ------------------------------------------------------------------------

    def polyline(self, points, colour, width=1.5, dash=None, check=True):
        pts = " ".join(f"{x:g},{y:g}" for x, y in points)
        extra = f' stroke-dasharray="{dash}"' if dash else ""
        self.items.append(
            f'<polyline points="{pts}" fill="none" stroke="{colour}" '
            f'stroke-width="{width}" stroke-linejoin="round" stroke-linecap="round"{extra}/>'
        )
        if check:
            for a, b in zip(points, points[1:]):
                self.lines.append((a, b))

    def wire(self, *points):
        self.polyline(points, WIRE)

    def rect(self, x, y, w, h, colour=BODY, fill="none", width=1.5, dash=None, radius=0,
             check=True):
        extra = f' stroke-dasharray="{dash}"' if dash else ""
        if radius:
            extra += f' rx="{radius}" ry="{radius}"'
        self.items.append(
            f'<rect x="{x:g}" y="{y:g}" width="{w:g}" height="{h:g}" fill="{fill}" '
            f'stroke="{colour}" stroke-width="{width}"{extra}/>'
        )
        if check:
            corners = [(x, y), (x + w, y), (x + w, y + h), (x, y + h), (x, y)]
            for a, b in zip(corners, corners[1:]):
                self.lines.append((a, b))

    def circle(self, x, y, r, colour, fill):
        self.items.append(
            f'<circle cx="{x:g}" cy="{y:g}" r="{r:g}" fill="{fill}" stroke="{colour}" '
            f'stroke-width="1.2"/>'
        )
        self.lines.append(((x - r, y - r), (x + r, y - r)))
        self.lines.append(((x - r, y + r), (x + r, y + r)))

    def polygon(self, points, colour, fill):
        pts = " ".join(f"{x:g},{y:g}" for x, y in points)
        self.items.append(
            f'<polygon points="{pts}" fill="{fill}" stroke="{colour}" stroke-width="1"/>'
        )

    def text(self, x, y, s, size=11, anchor="start", bold=False, italic=False, colour=NOTE,
             rotate=False, overline=None):
        """Writes s with its baseline at y; overline=(first, last) marks characters to bar."""
        attrs = f'font-family="{FONT_FAMILY}" font-size="{size:g}" fill="{colour}"'
        if bold:
            attrs += ' font-weight="bold"'
        if italic:
            attrs += ' font-style="italic"'
        if anchor != "start":
            attrs += f' text-anchor="{anchor}"'
        w = METRICS[bold].width(s, size)
        if rotate:
            # Reads upwards, centred on x, starting at y.
            self.items.append(
                f'<text x="0" y="0" {attrs} transform="translate({x:g},{y:g}) rotate(-90)">'
                f"{esc(s)}</text>"
            )
            self.labels.append(((x - 0.45 * size, y - w, x + 0.3 * size, y), s))
            return
        self.items.append(f'<text x="{x:g}" y="{y:g}" {attrs}>{esc(s)}</text>')
        left = {"start": x, "middle": x - w / 2, "end": x - w}[anchor]
        top = y - (0.9 if any(c in ACCENTED for c in s) else 0.76) * size
        descent = 0.24 if any(c in DESCENDERS for c in s) else 0.03
        self.labels.append(((left, top, left + w, y + descent * size), s))
        if overline:
            first, last = overline
            x0 = left + METRICS[bold].width(s[:first], size)
            x1 = left + METRICS[bold].width(s[: last + 1], size)
            oy = y - 0.8 * size
            self.items.append(
                f'<line x1="{x0 + 0.5:g}" y1="{oy:g}" x2="{x1 - 0.5:g}" y2="{oy:g}" '
                f'stroke="{colour}" stroke-width="0.9"/>'
            )

    # -- symbols ---------------------------------------------------------------------------

    def dot(self, x, y):
        self.items.append(f'<circle cx="{x:g}" cy="{y:g}" r="2.8" fill="{WIRE}"/>')

    def no_connect(self, x, y):
        d = 3.5
        self.polyline([(x - d, y - d), (x + d, y + d)], "#0000b0", 1.3, check=False)
        self.polyline([(x - d, y + d), (x + d, y - d)], "#0000b0", 1.3, check=False)

    def supply(self, x, y, lead=0):
        """+5 V: a bar at y, lead downwards by `lead` pixels."""
        if lead:
            self.wire((x, y), (x, y + lead))
        self.polyline([(x - 8, y), (x + 8, y)], POWER, 1.8)
        self.text(x, y - 4, "+5 V", 10.5, "middle", colour=POWER)

    def ground(self, x, y, lead=6):
        """Ground: lead down from y, then three bars."""
        self.wire((x, y), (x, y + lead))
        y += lead
        for i, half in enumerate((8, 5, 2)):
            self.polyline([(x - half, y + 3.5 * i), (x + half, y + 3.5 * i)], POWER, 1.6)

    def resistor_v(self, x, y0, y1, ref, value, side="left"):
        """Vertical resistor (IEC box) between y0 and y1, label on one side."""
        mid = (y0 + y1) / 2
        self.wire((x, y0), (x, mid - 15))
        self.wire((x, mid + 15), (x, y1))
        self.rect(x - 5, mid - 15, 10, 30, BODY, "#ffffff")
        self.part_label(x, mid, ref, value, side, 10)

    def part_label(self, x, mid, ref, value, side, gap):
        if side == "left":
            self.text(x - gap, mid - 2, ref, 11, "end", bold=True, colour=REF)
            self.text(x - gap, mid + 11, value, 11, "end", colour=REF)
        else:
            self.text(x + gap, mid - 2, ref, 11, "start", bold=True, colour=REF)
            self.text(x + gap, mid + 11, value, 11, "start", colour=REF)

    def capacitor_v(self, x, y0, y1, ref, value, side):
        mid = (y0 + y1) / 2
        self.wire((x, y0), (x, mid - 3))
        self.wire((x, mid + 3), (x, y1))
        self.polyline([(x - 9, mid - 3), (x + 9, mid - 3)], BODY, 2)
        self.polyline([(x - 9, mid + 3), (x + 9, mid + 3)], BODY, 2)
        self.part_label(x, mid, ref, value, side, 14)

    def crystal_h(self, x0, x1, y):
        mid = (x0 + x1) / 2
        self.wire((x0, y), (mid - 9, y))
        self.wire((mid + 9, y), (x1, y))
        self.polyline([(mid - 9, y - 8), (mid - 9, y + 8)], BODY, 2)
        self.polyline([(mid + 9, y - 8), (mid + 9, y + 8)], BODY, 2)
        self.rect(mid - 5, y - 7, 10, 14, BODY, "#ffffff", 1.3)

    def potentiometer_v(self, x, y0, y1, ref, value, wiper_from):
        """Vertical potentiometer; the wiper arrives from the left at x=wiper_from."""
        mid = (y0 + y1) / 2
        self.wire((x, y0), (x, mid - 18))
        self.wire((x, mid + 18), (x, y1))
        self.rect(x - 5, mid - 18, 10, 36, BODY, "#ffffff")
        self.wire((wiper_from, mid), (x - 12, mid))
        self.polygon([(x - 6, mid), (x - 13, mid - 4), (x - 13, mid + 4)], WIRE, WIRE)
        self.text(x - 10, mid - 18, ref, 11, "end", bold=True, colour=REF)
        self.text(x - 10, mid - 6, value, 11, "end", colour=REF)

    def push_button_v(self, x, y0, y1):
        """Normally open push-button between y0 (top) and y1, actuator to the left."""
        a, b = y0 + 10, y1 - 10
        self.wire((x, y0), (x, a))
        self.wire((x, b), (x, y1))
        self.circle(x, a + 2, 2, BODY, "#ffffff")
        self.circle(x, b - 2, 2, BODY, "#ffffff")
        # Moving contact, held off the terminals, and the push rod.
        bar = x - 7
        self.polyline([(bar, a - 2), (bar, b + 2)], BODY, 1.8)
        self.polyline([(bar, (a + b) / 2), (bar - 10, (a + b) / 2)], BODY, 1.3, dash="2,2")
        self.polyline([(bar - 10, (a + b) / 2 - 5), (bar - 10, (a + b) / 2 + 5)], BODY, 1.8)

    def buffer(self, x, y, rightwards):
        """A small line driver or receiver triangle centred on (x, y)."""
        d = 6 if rightwards else -6
        self.polygon([(x + d, y), (x - d, y - 5.5), (x - d, y + 5.5)], BODY, "#ffffff")

    def terminal(self, x, y):
        self.circle(x, y, 3.5, BODY, "#ffffff")

    def ic(self, x, top, width, rows, ref, value, left=(), right=(), top_pins=(),
           bottom_pins=(), label_at=None, pad_bottom=0, bottom_stub=STUB, pad_top=6):
        """An integrated circuit: rows of pins on the sides, others on top and bottom.

        Side pins are (row, number, name[, overline]); top/bottom pins are (x, number, name).
        Returns the end of each pin by number; self.bottom is the body's lower edge.
        """
        height = (rows + 1) * PITCH + pad_top + pad_bottom
        self.rect(x, top, width, height, BODY, BODY_FILL, 1.8)
        ends = {}
        first = top + pad_top + PITCH
        for row, number, name, *bar in left:
            y = first + PITCH * row
            self.polyline([(x - STUB, y), (x, y)], BODY, 1.5)
            self.text(x - STUB / 2, y - 3, str(number), 10, "middle", colour=PIN_NUMBER)
            self.text(x + 4, y + 4, name, 11, colour=PIN_NAME, overline=bar[0] if bar else None)
            ends[number] = (x - STUB, y)
        for row, number, name, *bar in right:
            y = first + PITCH * row
            self.polyline([(x + width, y), (x + width + STUB, y)], BODY, 1.5)
            self.text(x + width + STUB / 2, y - 3, str(number), 10, "middle", colour=PIN_NUMBER)
            self.text(x + width - 4, y + 4, name, 11, "end", colour=PIN_NAME,
                      overline=bar[0] if bar else None)
            ends[number] = (x + width + STUB, y)
        for px, number, name in top_pins:
            self.polyline([(px, top - STUB), (px, top)], BODY, 1.5)
            self.text(px + 3, top - 6, str(number), 10, colour=PIN_NUMBER)
            self.text(px, top + 12, name, 11, "middle", colour=PIN_NAME)
            ends[number] = (px, top - STUB)
        bottom = top + height
        self.bottom = bottom
        for px, number, name in bottom_pins:
            self.polyline([(px, bottom), (px, bottom + bottom_stub)], BODY, 1.5)
            self.text(px + 3, bottom + min(14, bottom_stub - 3), str(number), 10,
                      colour=PIN_NUMBER)
            self.text(px, bottom - 5, name, 11, "middle", colour=PIN_NAME)
            ends[number] = (px, bottom + bottom_stub)
        lx, ly = label_at if label_at else (x, top - 6)
        self.text(lx, ly, ref, 12, bold=True, colour=REF)
        self.text(lx + METRICS[True].width(ref, 12) + 6, ly, value, 12, colour=REF)
        return ends

    # -- output ----------------------------------------------------------------------------

    def check(self, name):
        problems = []
        boxes = [(b, s) for b, s in self.labels]
        for i, (a, sa) in enumerate(boxes):
            if a[0] < 1 or a[1] < 1 or a[2] > self.width - 1 or a[3] > self.height - 1:
                problems.append(f"label off the picture: {sa!r} {fmt(a)}")
            for b, sb in boxes[i + 1 :]:
                if overlap(a, b, 1):
                    problems.append(f"labels overlap: {sa!r} {fmt(a)} and {sb!r} {fmt(b)}")
            for p, q in self.lines:
                if segment_hits_box(p, q, a, 1):
                    problems.append(f"line through label {sa!r} {fmt(a)}: {p} -> {q}")
        for p in problems:
            print(f"{name}: {p}", file=sys.stderr)
        return not problems

    def svg(self):
        head = (
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
            f'width="{self.width}" height="{self.height}" '
            f'viewBox="0 0 {self.width} {self.height}">\n'
            f'<rect x="0" y="0" width="{self.width}" height="{self.height}" fill="#ffffff"/>\n'
        )
        return head + "\n".join(self.items) + "\n</svg>\n"


def fmt(box):
    return "(" + ", ".join(f"{v:.0f}" for v in box) + ")"


def overlap(a, b, margin):
    return not (
        a[2] + margin <= b[0] or b[2] + margin <= a[0] or a[3] + margin <= b[1]
        or b[3] + margin <= a[1]
    )


def segment_hits_box(p, q, box, margin):
    """Whether the segment p-q enters the box grown by margin (Liang-Barsky clipping)."""
    x0, y0, x1, y1 = box[0] - margin, box[1] - margin, box[2] + margin, box[3] + margin
    dx, dy = q[0] - p[0], q[1] - p[1]
    low, high = 0.0, 1.0
    for step, room in ((-dx, p[0] - x0), (dx, x1 - p[0]), (-dy, p[1] - y0), (dy, y1 - p[1])):
        if step == 0:
            if room <= 0:
                return False
            continue
        t = room / step
        if step < 0:
            low = max(low, t)
        else:
            high = min(high, t)
        if low >= high:
            return False
    return True


# -- the circuit -------------------------------------------------------------------------------

IC_TOP = 213


def serial_link(sh):
    """J1 on the board, the null-modem cable (P1, P2), J2 on the computer."""
    pin_y = {k: 50 + 13 * (k - 1) for k in range(1, 10)}
    boxes = {"J1": 110, "P1": 148, "P2": 330, "J2": 368}
    for ref, x in boxes.items():
        sh.rect(x, 42, 30, 120, BODY, BODY_FILL, 1.6)
        sh.text(x + 15, 36, ref, 12, "middle", bold=True, colour=REF)
        for k, y in pin_y.items():
            sh.text(x + 15, y + 3.5, str(k), 10, "middle", colour=PIN_NUMBER)
    # Male pins of J1 and J2 enter the sockets of P1 and P2.
    for male, female in (("J1", "P1"), ("J2", "P2")):
        mx, fx = boxes[male], boxes[female]
        for y in pin_y.values():
            if male == "J1":
                tip, base = fx, mx + 30
            else:
                tip, base = fx + 30, mx
            sh.polyline([(base, y), (tip, y)], BODY, 1.2)
            d = 3 if tip > base else -3
            sh.polygon([(tip, y), (tip - d, y - 2.2), (tip - d, y + 2.2)], BODY, BODY)
    sh.text(125, 14, "carte", 11, "middle", italic=True)
    sh.text(254, 14, "câble null-modem", 11, "middle", italic=True)
    sh.text(383, 14, "PC (COM1)", 11, "middle", italic=True)

    # The cable: pin 5 to pin 5, the data lines crossed.
    left, right = 178, 330
    y2, y3, y5 = pin_y[2], pin_y[3], pin_y[5]
    sh.wire((left, y5), (right, y5))
    sh.wire((left, y2), (226, y2), (282, y3), (right, y3))
    sh.wire((left, y3), (226, y3), (282, y2), (right, y2))
    sh.rect(190, 54, 128, 58, "#707070", "none", 1, dash="4,3", radius=8, check=False)
    sh.text(254, 130, "P1, P2 : SUB-D 9 femelles", 10.5, "middle")
    sh.text(254, 145, "J1, J2 : SUB-D 9 mâles", 10.5, "middle")

    # The computer's side of J2.
    for k, name in ((2, "RxD (réception)"), (3, "TxD (émission)"), (5, "masse")):
        y = pin_y[k]
        sh.wire((398, y), (416, y))
        sh.text(421, y + 4, name, 10.5)

    # The board's side of J1: receive and transmit go down to the level converter.
    sh.wire((110, y5), (94, y5))
    sh.ground(94, y5, 10)
    return pin_y


def level_converter(sh, pin_y):
    """U1 MAX233A on the left: RS-232 side to J1, logic side to the microcontroller."""
    ends = sh.ic(
        110, IC_TOP, 120, 10, "U1", "MAX233A",
        left=[
            (0, 5, "T1OUT"), (1, 4, "R1IN"), (2, 20, "T2OUT"), (3, 18, "R2IN"),
            (4, 11, "C2+"), (5, 15, "C2+"), (6, 10, "C2−"), (7, 16, "C2−"),
            (8, 12, "V−"), (9, 17, "V−"),
        ],
        right=[
            (0, 2, "T1IN"), (1, 3, "R1OUT"), (2, 1, "T2IN"), (3, 19, "R2OUT"),
            (5, 8, "C1+"), (6, 13, "C1−"), (7, 14, "V+"),
        ],
        top_pins=[(210, 7, "VCC")],
        bottom_pins=[(150, 6, "GND"), (190, 9, "GND")],
        label_at=(110, IC_TOP - 6),
    )
    # J1 pin 3 (the board transmits) from T1OUT, J1 pin 2 (the board receives) to R1IN.
    x5, y5 = ends[5]
    x4, y4 = ends[4]
    sh.wire((110, pin_y[3]), (70, pin_y[3]), (70, y5), (x5, y5))
    sh.wire((110, pin_y[2]), (50, pin_y[2]), (50, y4), (x4, y4))
    # Charge-pump pins joined in pairs, nothing outside.
    for a, b in ((11, 15), (10, 16), (12, 17)):
        (xa, ya), (_, yb) = ends[a], ends[b]
        sh.wire((xa, ya), (xa - 10, ya), (xa - 10, yb), (xa, yb))
    for n in (20, 18, 1, 19, 8, 13, 14):
        sh.no_connect(*ends[n])
    # Drivers point left (logic in, RS-232 out), receivers point right.
    for row_y, rightwards in ((ends[5][1], False), (ends[4][1], True), (ends[20][1], False),
                              (ends[18][1], True)):
        sh.buffer(178, row_y, rightwards)
    sh.supply(*ends[7])
    sh.ground(*ends[6])
    sh.ground(*ends[9])
    return ends


def thermometer(sh, pic):
    """U3 DS1620 on the right, its thermostat outputs brought out to terminals."""
    # GND on a short lead so that the wires passing under the chip keep clear of it.
    ends = sh.ic(
        680, IC_TOP, 110, 3, "U3", "DS1620",
        left=[(0, 1, "DQ"), (1, 2, "CLK/CONV", (4, 7)), (2, 3, "RST")],
        right=[(0, 7, "THIGH"), (1, 6, "TLOW"), (2, 5, "TCOM")],
        top_pins=[(770, 8, "VDD")],
        bottom_pins=[(725, 4, "GND")],
        label_at=(680, IC_TOP - 6),
        bottom_stub=12,
    )
    sh.ground(*ends[4], 2)
    for pic_pin, ds_pin in ((6, 1), (12, 2), (13, 3)):
        sh.wire(pic[pic_pin], ends[ds_pin])
    for n in (7, 6, 5):
        x, y = ends[n]
        sh.wire((x, y), (841, y))
        sh.terminal(845, y)
    sh.text(855, ends[7][1] + 4, "THIGH", 11, bold=True, colour=REF)
    sh.text(855, ends[6][1] + 4, "TLOW", 11, bold=True, colour=REF)
    sh.text(855, ends[5][1] + 4, "TCOM", 11, bold=True, colour=REF)
    sh.text(806, ends[5][1] + 28, "sorties du thermostat", 10.5, italic=True)
    sh.supply(*ends[8])
    return ends


def oscillator(sh, pic, bottom):
    """The 20 MHz crystal between OSC1 and OSC2, each side with 22 pF to ground."""
    (x1, _), (x2, _) = pic[16], pic[15]
    y = bottom + STUB + 15
    sh.wire(pic[16], (x1, y))
    sh.wire(pic[15], (x2, y))
    sh.crystal_h(x1, x2, y)
    sh.text((x1 + x2) / 2, y - 13, "Q1", 11, "middle", bold=True, colour=REF)
    sh.text((x1 + x2) / 2, y + 20, "20 MHz", 11, "middle", colour=REF)
    sh.dot(x1, y)
    sh.dot(x2, y)
    sh.capacitor_v(x1, y, y + 26, "C1", "22 pF", "left")
    sh.capacitor_v(x2, y, y + 26, "C2", "22 pF", "right")
    sh.ground(x1, y + 26, 4)
    sh.ground(x2, y + 26, 4)


def title(sh, subtitle):
    x = 600
    sh.text(x, 24, "Carte d'acquisition de température", 15, bold=True, colour="#000000")
    sh.text(x, 44, "PIC16F628A + thermomètre-thermostat DS1620", 11)
    sh.text(x, 60, "liaison RS-232 avec le PC : 9600 bauds, 8N1", 11)
    sh.text(x, 82, subtitle, 13, bold=True, colour=REF)
    sh.text(x, 104, "SUB-D 9 : 2 = RxD, 3 = TxD, 5 = masse", 10.5)
    # Legend of the marks.
    y = 124
    sh.dot(x + 4, y - 4)
    sh.text(x + 12, y, "jonction", 10.5)
    sh.no_connect(x + 72, y - 4)
    sh.text(x + 80, y, "broche non connectée", 10.5)
    sh.terminal(x + 208, y - 4)
    sh.text(x + 216, y, "borne", 10.5)
    sh.text(x, 144, "Alimentation : +5 V continu", 10.5)


PIC_X = 420
PIC_W = 150


def microcontroller(sh, rows, left, right):
    top_pins = [(540, 14, "VDD")]
    bottom_pins = [(440, 16, "OSC1"), (510, 15, "OSC2"), (550, 5, "VSS")]
    ends = sh.ic(PIC_X, IC_TOP, PIC_W, rows, "U2", "PIC16F628A", left=left, right=right,
                 top_pins=top_pins, bottom_pins=bottom_pins, label_at=(PIC_X, IC_TOP - 6),
                 pad_bottom=12)
    sh.supply(*ends[14])
    sh.ground(*ends[5])
    return ends, sh.bottom


def serial_wires(sh, max_ends, pic):
    sh.wire(pic[8], max_ends[2])  # RB2/TX drives T1IN
    sh.wire(max_ends[3], pic[7])  # R1OUT to RB1/RX


def schema1():
    sh = Sheet(928, 524)
    title(sh, "Schéma 1 : sans afficheur LCD")
    pin_y = serial_link(sh)
    max_ends = level_converter(sh, pin_y)
    pic, bottom = microcontroller(
        sh, 10,
        left=[(0, 8, "RB2/TX"), (1, 7, "RB1/RX"), (5, 4, "RA5/MCLR", (4, 7)),
              (7, 3, "RA4/T0CKI")],
        right=[(0, 6, "RB0/INT"), (1, 12, "RB6"), (2, 13, "RB7"), (3, 9, "RB3"),
               (4, 10, "RB4"), (5, 11, "RB5"), (6, 17, "RA0"), (7, 18, "RA1"), (8, 1, "RA2"),
               (9, 2, "RA3")],
    )
    serial_wires(sh, max_ends, pic)
    # Reset held inactive.
    x, y = pic[4]
    sh.wire((x, y), (x - 30, y), (x - 30, y - 26))
    sh.supply(x - 30, y - 26)
    for n in (3, 9, 10, 11, 17, 18, 1, 2):
        sh.no_connect(*pic[n])
    oscillator(sh, pic, bottom)
    thermometer(sh, pic)
    return sh


def schema2():
    sh = Sheet(927, 595)
    title(sh, "Schéma 2 : avec afficheur LCD")
    pin_y = serial_link(sh)
    max_ends = level_converter(sh, pin_y)
    pic, bottom = microcontroller(
        sh, 12,
        left=[(0, 8, "RB2/TX"), (1, 7, "RB1/RX"), (5, 4, "RA5/MCLR", (4, 7)),
              (11, 3, "RA4/T0CKI")],
        right=[(0, 6, "RB0/INT"), (1, 12, "RB6"), (2, 13, "RB7"), (5, 9, "RB3"),
               (6, 10, "RB4"), (7, 11, "RB5"), (8, 17, "RA0"), (9, 18, "RA1"), (10, 1, "RA2"),
               (11, 2, "RA3")],
    )
    serial_wires(sh, max_ends, pic)
    oscillator(sh, pic, bottom)
    thermometer(sh, pic)
    buttons(sh, pic)
    lcd(sh, pic)
    return sh


def buttons(sh, pic):
    """S2 on MCLR resets the minimum and maximum; S1 on RA4 chooses the screen."""
    for pin, jx, r_ref, s_ref, lines in (
        (4, 380, "R3", "S2", ("remise à zéro", "du mini et du maxi")),
        (3, 330, "R2", "S1", ("choix de l'écran", "affiché")),
    ):
        x, y = pic[pin]
        sh.wire((x, y), (jx, y))
        sh.dot(jx, y)
        sh.resistor_v(jx, y - 44, y, r_ref, "10 kΩ")
        sh.supply(jx, y - 44)
        sh.push_button_v(jx, y, y + 44)
        sh.text(jx - 24, y + 20, s_ref, 11, "end", bold=True, colour=REF)
        sh.ground(jx, y + 44, 4)
        for i, line in enumerate(lines):
            sh.text(jx - 24, y + 33 + 12 * i, line, 10.5, "end", italic=True)


LCD_PIN1_X = 850
LCD_PITCH = 18
LCD_TOP = 540


def lcd(sh, pic):
    """LCD1: the module's 16-pin connector along the bottom, pin 1 on the right."""
    names = {1: "VSS", 2: "VDD", 3: "V0", 4: "RS", 5: "R/W", 6: "E", 7: "DB0", 8: "DB1",
             9: "DB2", 10: "DB3", 11: "DB4", 12: "DB5", 13: "DB6", 14: "DB7", 15: "A", 16: "K"}
    px = {n: LCD_PIN1_X - LCD_PITCH * (n - 1) for n in names}
    left, right = px[16] - LCD_PITCH / 2, px[1] + LCD_PITCH / 2
    sh.rect(left, LCD_TOP, right - left, 50, BODY, BODY_FILL, 1.8)
    stub_top = LCD_TOP - STUB
    for n, name in names.items():
        x = px[n]
        sh.polyline([(x, stub_top), (x, LCD_TOP)], BODY, 1.5)
        sh.text(x, LCD_TOP + 13, str(n), 10, "middle", colour=PIN_NUMBER)
        sh.text(x + 4, LCD_TOP + 46, name, 10.5, colour=PIN_NAME, rotate=True)
    for n in (7, 8, 9, 10, 15, 16):
        sh.no_connect(px[n], stub_top)
    # Control and data lines: each goes right from its pin, then down to the connector.
    for pin, n in ((9, 4), (10, 5), (11, 6), (17, 11), (18, 12), (1, 13), (2, 14)):
        x, y = pic[pin]
        sh.wire((x, y), (px[n], y), (px[n], stub_top))
    sh.text(left - 8, LCD_TOP + 14, "LCD1 : afficheur LCD alphanumérique", 11, "end", bold=True,
            colour=REF)
    sh.text(left - 8, LCD_TOP + 28, "connecteur 16 broches", 11, "end", colour=REF)
    sh.text(left - 8, LCD_TOP + 42, "interface 4 bits (DB4 à DB7)", 11, "end", colour=REF)

    # Contrast: wiper of RV1, whose ends go to ground and, through R1, to +5 V.
    pot_x = 890
    sh.potentiometer_v(pot_x, 395, 451, "RV1", "2,2 kΩ", px[3])
    sh.wire((px[3], 423), (px[3], stub_top))
    sh.resistor_v(pot_x, 345, 395, "R1", "10 kΩ")
    sh.supply(pot_x, 345)
    sh.wire((pot_x, 451), (pot_x, 500))
    sh.wire((px[1], stub_top), (px[1], 500), (pot_x, 500))
    sh.dot(pot_x, 500)
    sh.ground(pot_x, 500)
    sh.wire((px[2], stub_top), (px[2], 497))
    sh.supply(px[2], 497)


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    ok = True
    for name, draw in (("schema1.svg", schema1), ("schema2.svg", schema2)):
        sheet = draw()
        ok = sheet.check(name) and ok
        (out / name).write_text(sheet.svg(), encoding="utf-8")
    if not METRICS[False].widths:
        print("DejaVu Sans not found: label widths are estimates", file=sys.stderr)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
