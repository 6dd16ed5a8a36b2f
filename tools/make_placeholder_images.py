#!/usr/bin/env python3
"""Writes the application's placeholder images into app/resources/images/.

Standard library only (PNG written with zlib). Every picture is a plain shape of our own:
button backgrounds are bordered boxes with rounded corners whose cap areas are a shade darker
than the one stretching column (and row, where the image has a top cap), so that a stretched
button shows where its caps are. Run it from anywhere; the output is the same on every run.
"""
import math
import os
import struct
import sys
import zlib

from command_line import read_command_line

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "app", "resources", "images")


def png(width, height, pixel):
    """PNG bytes of an 8-bit RGBA picture; pixel(x, y) gives (r, g, b, a)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def shade(rgb, factor):
    return tuple(max(0, min(255, int(c * factor))) for c in rgb)


# --- Pictures drawn from shapes: each shape answers whether a point (in pixels, floats)
# is inside it; a picture paints its layers in order, four by four samples a pixel.

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def rect(x0, y0, x1, y1, radius=0):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        dx = max(x0 + radius - x, 0, x - (x1 - radius))
        dy = max(y0 + radius - y, 0, y - (y1 - radius))
        return dx * dx + dy * dy <= radius * radius
    return inside


def segment(x0, y0, x1, y1, width):
    """A stroke with round ends."""
    vx, vy = x1 - x0, y1 - y0
    length2 = vx * vx + vy * vy or 1

    def inside(x, y):
        t = max(0, min(1, ((x - x0) * vx + (y - y0) * vy) / length2))
        px, py = x0 + t * vx - x, y0 + t * vy - y
        return px * px + py * py <= width * width / 4
    return inside


def arc(cx, cy, r, width, start, end):
    """A stroke along a circle from angle `start` to `end` (degrees, clockwise from the right,
    as y grows downward: 0 to 180 is the lower half)."""
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > width / 2:
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return (a - start) % 360 <= (end - start) % 360
    return inside


def polygon(points):
    def inside(x, y):
        odd = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                odd = not odd
        return odd
    return inside


def anyof(*shapes):
    return lambda x, y: any(shape(x, y) for shape in shapes)


def minus(shape, cut):
    return lambda x, y: shape(x, y) and not cut(x, y)


def picture(width, height, layers, samples=4):
    """Layers (colour (r, g, b) or (r, g, b, a), shape) painted over transparency."""
    offsets = [(i + 0.5) / samples for i in range(samples)]

    def pixel(x, y):
        r = g = b = a = 0.0  # premultiplied
        for colour, shape in layers:
            hits = sum(1 for oy in offsets for ox in offsets if shape(x + ox, y + oy))
            if not hits:
                continue
            alpha = (colour[3] / 255.0 if len(colour) > 3 else 1.0) * hits / samples ** 2
            r = colour[0] * alpha + r * (1 - alpha)
            g = colour[1] * alpha + g * (1 - alpha)
            b = colour[2] * alpha + b * (1 - alpha)
            a = alpha + a * (1 - alpha)
        if a <= 0:
            return (0, 0, 0, 0)
        return (int(r / a + 0.5), int(g / a + 0.5), int(b / a + 0.5), int(a * 255 + 0.5))

    return width, height, pixel


def button(left_cap, top_cap, fill, border, height=30):
    """A stretchable button background: width 2 x cap + 1, height 2 x top cap + 1 (or
    `height` when there is no top cap)."""
    width = 2 * left_cap + 1
    if top_cap > 0:
        height = 2 * top_cap + 1
    cap_fill = shade(fill, 0.85)

    def pixel(x, y):
        # The two-pixel rounding of each corner stays transparent.
        dx = min(x, width - 1 - x)
        dy = min(y, height - 1 - y)
        if dx + dy < 2:
            return (0, 0, 0, 0)
        if dx == 0 or dy == 0:
            return border + (255,)
        stretching = x == left_cap or (top_cap > 0 and y == top_cap)
        return (fill if stretching else cap_fill) + (255,)

    return width, height, pixel


def disc(size, colour, ring=None):
    """A filled circle, with an optional darker ring."""
    r = size / 2.0

    def pixel(x, y):
        d2 = (x + 0.5 - r) ** 2 + (y + 0.5 - r) ** 2
        if d2 > r * r:
            return (0, 0, 0, 0)
        if ring and d2 > (r - 1.5) ** 2:
            return ring + (255,)
        return colour + (255,)

    return size, size, pixel


def badge(size, back, front):
    """A square tile with a rounded outline and a circle in the middle."""
    r = size / 4.0

    def pixel(x, y):
        dx = min(x, size - 1 - x)
        dy = min(y, size - 1 - y)
        if dx + dy < 3:
            return (0, 0, 0, 0)
        cx, cy = x + 0.5 - size / 2.0, y + 0.5 - size / 2.0
        if cx * cx + cy * cy <= r * r:
            return front + (255,)
        if dx == 0 or dy == 0:
            return shade(back, 0.7) + (255,)
        return back + (255,)

    return size, size, pixel


def alert_tile():
    size = 32

    def pixel(x, y):
        base = (58, 20, 84) if (x + y) % 8 < 4 else (64, 24, 92)
        return base + (235,)

    return size, size, pixel


def input_bar():
    width, height = 320, 40

    def pixel(x, y):
        v = 60 - (60 * y) // (height - 1)
        if y == 0:
            return (90, 90, 90, 255)
        return (v, v, v, 255)

    return width, height, pixel


def logo():
    """The logo at the top of an alert box: the name "OMBRIX" in white block letters on a
    violet rounded band (a bare band read as an empty title strip)."""
    width, height = 86, 20
    letters = {
        "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
        "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
        "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
        "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
        "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
        "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    }
    word, scale, gap = "OMBRIX", 2, 2
    text_width = len(word) * 5 * scale + (len(word) - 1) * gap
    left, top = (width - text_width) // 2, (height - 7 * scale) // 2

    def pixel(x, y):
        dx = min(x, width - 1 - x)
        dy = min(y, height - 1 - y)
        if dx + dy < 3:
            return (0, 0, 0, 0)
        col, row = x - left, (y - top) // scale
        if 0 <= col < text_width and 0 <= y - top < 7 * scale:
            index, within = divmod(col, 5 * scale + gap)
            if within < 5 * scale and letters[word[index]][row][within // scale] == "1":
                return (255, 255, 255, 255)
        return (82, 0, 126, 255)

    return width, height, pixel


def glyph_icon(colour, mark):
    """A 32-point round alert icon with a white mark: "check", "bang" or "ask"."""
    size = 32
    r = size / 2.0

    def pixel(x, y):
        d2 = (x + 0.5 - r) ** 2 + (y + 0.5 - r) ** 2
        if d2 > r * r:
            return (0, 0, 0, 0)
        if d2 > (r - 2) ** 2:
            return (255, 255, 255, 255)
        white = False
        if mark == "check":
            white = (abs(y - (x + 8)) <= 1 and 7 <= x <= 14) or (abs(y - (36 - x)) <= 1 and 14 <= x <= 24)
        elif mark == "bang":
            white = 14 <= x <= 17 and (7 <= y <= 19 or 23 <= y <= 26)
        else:
            white = (10 <= x <= 21 and 7 <= y <= 9) or (19 <= x <= 21 and 7 <= y <= 15) or \
                    (14 <= x <= 17 and 14 <= y <= 19) or (14 <= x <= 17 and 23 <= y <= 26)
        return (255, 255, 255, 255) if white else colour + (255,)

    return size, size, pixel


def indicator(step):
    """One frame of the splash's small indicator: three dots, the lit one moving."""
    width, height = 15, 6

    def pixel(x, y):
        dot, within = divmod(x, 5)
        if within > 3 or y < 1 or y > 4:
            return (0, 0, 0, 0)
        return (255, 255, 255, 255) if dot == step else (150, 150, 150, 255)

    return width, height, pixel


def bar(width, height, top, bottom):
    """A vertical gradient (stretched behind a dialog's title bar)."""

    def pixel(x, y):
        t = y / float(height - 1)
        return tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,)

    return width, height, pixel


def plate(width, height, fill, border):
    """A bordered box of a fixed size with rounded corners and a white bar in the middle
    (a button whose picture is its label)."""

    def pixel(x, y):
        dx = min(x, width - 1 - x)
        dy = min(y, height - 1 - y)
        if dx + dy < 2:
            return (0, 0, 0, 0)
        if dx == 0 or dy == 0:
            return border + (255,)
        if width // 4 <= x < width - width // 4 and height // 2 - 2 <= y < height // 2 + 2:
            return (255, 255, 255, 255)
        return fill + (255,)

    return width, height, pixel


def close_button():
    """A 24-point round close button with a white cross."""
    size = 24
    r = size / 2.0

    def pixel(x, y):
        d2 = (x + 0.5 - r) ** 2 + (y + 0.5 - r) ** 2
        if d2 > r * r:
            return (0, 0, 0, 0)
        cx, cy = x + 0.5 - r, y + 0.5 - r
        if max(abs(cx), abs(cy)) < 6.5 and (abs(cx - cy) < 1.6 or abs(cx + cy) < 1.6):
            return (255, 255, 255, 255)
        return (40, 40, 40, 255)

    return size, size, pixel


def check_box():
    """The check box's frame: a white box with a grey border and rounded corners."""
    size = 24

    def pixel(x, y):
        dx = min(x, size - 1 - x)
        dy = min(y, size - 1 - y)
        if dx + dy < 2:
            return (0, 0, 0, 0)
        if dx <= 1 or dy <= 1:
            return (120, 120, 120, 255)
        return (255, 255, 255, 255)

    return size, size, pixel


def check_mark(colour):
    """The check box's mark: a thick tick on a transparent ground."""
    size = 24

    def pixel(x, y):
        on = (abs(y - (x + 6)) <= 2 and 5 <= x <= 10) or (abs(y - (26 - x)) <= 2 and 10 <= x <= 19)
        return colour + (255,) if on else (0, 0, 0, 0)

    return size, size, pixel


def ring(size, colour, width):
    """A square frame of the width, transparent inside (the selection marker)."""

    def pixel(x, y):
        if min(x, y, size - 1 - x, size - 1 - y) < width:
            return colour + (255,)
        return (0, 0, 0, 0)

    return size, size, pixel


def stripes(width, height, a, b):
    """A pattern tile of two horizontal bands (a table's row background)."""

    def pixel(x, y):
        return (a if y < height // 2 else b) + (255,)

    return width, height, pixel


def oval(width, height, colour):
    """A filled ellipse filling the picture."""
    rx, ry = width / 2.0, height / 2.0

    def pixel(x, y):
        if ((x + 0.5 - rx) / rx) ** 2 + ((y + 0.5 - ry) / ry) ** 2 > 1:
            return (0, 0, 0, 0)
        return colour + (255,)

    return width, height, pixel


def arrow(pointing_left):
    """A 22-point white arrow head on a faint dark square (the tab bar's arrows)."""
    size = 22

    def pixel(x, y):
        from_tip = (size - 1 - x) if not pointing_left else x
        if 5 <= x <= size - 6 and abs(y - (size - 1) / 2.0) <= (from_tip - 5) * 0.5:
            return (255, 255, 255, 255)
        return (0, 0, 0, 60)

    return size, size, pixel


def checkbox(checked):
    """A 24-point white box with a dark border; a dark check mark when checked."""
    size = 24

    def pixel(x, y):
        if x < 2 or y < 2 or x > size - 3 or y > size - 3:
            return (0, 0, 0, 0)
        if x < 4 or y < 4 or x > size - 5 or y > size - 5:
            return (70, 70, 70, 255)
        if checked and ((abs(y - (x + 6)) <= 1 and 6 <= x <= 10) or
                        (abs(y - (26 - x)) <= 1 and 10 <= x <= 18)):
            return (30, 120, 40, 255)
        return (255, 255, 255, 255)

    return size, size, pixel


def radio(selected):
    """A 24-point white ring with a dark edge; a dark dot in the middle when selected."""
    size = 24
    r = size / 2.0 - 2

    def pixel(x, y):
        d2 = (x + 0.5 - size / 2.0) ** 2 + (y + 0.5 - size / 2.0) ** 2
        if d2 > r * r:
            return (0, 0, 0, 0)
        if d2 > (r - 2) ** 2:
            return (70, 70, 70, 255)
        if selected and d2 <= 25:
            return (30, 120, 40, 255)
        return (255, 255, 255, 255)

    return size, size, pixel


IMAGES = {
    # Button backgrounds (image ids 0-9), with their left and top caps.
    "bar_button_background": button(7, 0, (112, 48, 150), (60, 10, 90)),
    "naviback": button(15, 0, (112, 48, 150), (60, 10, 90)),
    "white_button_background": button(11, 19, (250, 250, 250), (150, 150, 150)),
    "dorv_button_background": button(11, 0, (214, 190, 160), (120, 90, 60)),
    "im-bar-button": button(12, 16, (236, 208, 150), (140, 100, 50)),
    "input-bar-btn-blue": button(7, 0, (60, 110, 220), (20, 50, 130)),
    "input-bar-btn-gray": button(7, 0, (160, 160, 160), (80, 80, 80)),
    "input-bar-btn-red": button(7, 0, (210, 50, 50), (120, 20, 20)),
    "input-bar-btn-lightblue": button(7, 0, (120, 180, 240), (50, 100, 170)),
    "backbtnbg": button(11, 19, (230, 230, 230), (130, 130, 130)),
    "input-bar-black": input_bar(),
    # The offer video player's Done button (shown turned a quarter turn).
    "ButtonDone": button(7, 0, (210, 50, 50), (120, 20, 20), height=48),
    # Presence states 0 offline, 1 online, 2 idle, 3 busy.
    "state-0": disc(16, (170, 170, 170), (110, 110, 110)),
    "state-1": disc(16, (60, 200, 80), (30, 120, 40)),
    "state-2": disc(16, (240, 200, 40), (160, 120, 10)),
    "state-3": disc(16, (220, 50, 50), (130, 20, 20)),
    # Icons: the network's own, chat group, chat room, address-book contact.
    "ombrix": badge(40, (82, 0, 126), (255, 255, 255)),
    "chatgroup-icon": badge(40, (40, 150, 150), (230, 250, 250)),
    "chatroom-default": badge(40, (230, 140, 40), (255, 240, 220)),
    "contacts": badge(40, (70, 110, 200), (240, 240, 255)),
    # The fill of alert, splash, loading and dialog boxes (a pattern tile).
    "alertbg": alert_tile(),
    # The alert box: its logo band and icons (0 check, 1 warning, 2 help).
    "dorv-alert-logo": logo(),
    "dorv-alert-check": glyph_icon((40, 160, 60), "check"),
    "dorv-alert-warning": glyph_icon((220, 140, 20), "bang"),
    "dorv-alert-help": glyph_icon((50, 110, 210), "ask"),
    # The splash's indicator frames.
    "DorvIndicator-0": indicator(0),
    "DorvIndicator-1": indicator(1),
    "DorvIndicator-2": indicator(2),
    # Popup dialogs: the title bar's background and the close button.
    "dorv_dlgbarbg": bar(16, 24, (120, 60, 160), (70, 20, 100)),
    "OBConnect.bundle/images/close": close_button(),
    # The Orbis login button: log in (style 0 wide, style 1 short) in the network's blue,
    # log out in grey; each a shade darker while pressed.
    "OBConnect.bundle/images/login": plate(90, 26, (109, 132, 180), (59, 89, 153)),
    "OBConnect.bundle/images/login_down": plate(90, 26, (80, 100, 150), (40, 60, 120)),
    "OBConnect.bundle/images/login2": plate(64, 22, (109, 132, 180), (59, 89, 153)),
    "OBConnect.bundle/images/login2_down": plate(64, 22, (80, 100, 150), (40, 60, 120)),
    "OBConnect.bundle/images/logout": plate(90, 26, (200, 200, 205), (110, 110, 120)),
    "OBConnect.bundle/images/logout_down": plate(90, 26, (160, 160, 165), (80, 80, 90)),
    # Page widgets: the tab strip's background, the check box, the selector's row pattern,
    # the avatar bar's default icon and selection marker.
    "tabbg": bar(16, 36, (110, 90, 70), (70, 55, 40)),
    "checkbox-selectedbg": check_box(),
    "checkbox-selectedfg-green": check_mark((40, 170, 60)),
    "checkbox-selectedfg-red": check_mark((210, 40, 40)),
    "webselect_tablebg": stripes(8, 44, (70, 40, 100), (60, 32, 88)),
    "avatar_item_default": badge(54, (150, 150, 150), (220, 220, 220)),
    "avatar_selected": ring(58, (250, 200, 30), 3),
    # Input boxes: the one-line bar and the field's border.
    "input-background": bar(20, 67, (236, 238, 242), (196, 201, 210)),
    "input-border": button(15, 0, (255, 255, 255), (150, 156, 168), height=32),
    # Notice icons (0 check, 1 warning, 2 help).
    "check": glyph_icon((40, 160, 60), "check"),
    "warning": glyph_icon((220, 140, 20), "bang"),
    "help": glyph_icon((50, 110, 210), "ask"),
    # The progress box: logo, bar background and the bar.
    "logo_contact": bar(120, 40, (120, 73, 205), (80, 40, 160)),
    "simple-progress-bg": bar(215, 37, (40, 40, 48), (60, 60, 70)),
    "simple-progress-bar": bar(11, 15, (120, 200, 255), (40, 120, 220)),
    # The network's two-frame indicator, large and small.
    "game-ombrixn-1": oval(46, 68, (120, 73, 205)),
    "game-ombrixn-2": oval(46, 68, (255, 200, 40)),
    "game-ombrixn-small-1": oval(23, 34, (120, 73, 205)),
    "game-ombrixn-small-2": oval(23, 34, (255, 200, 40)),
    # The horizontal tab bar: background, tabs, arrows, and an icon still loading.
    "hori_middle": bar(4, 40, (90, 96, 110), (50, 54, 64)),
    "hori_btn": bar(4, 36, (235, 235, 240), (200, 202, 210)),
    "hori_btn_hover": bar(4, 36, (255, 220, 120), (240, 180, 40)),
    "hori_arrow_L": arrow(True),
    "hori_arrow_R": arrow(False),
    "placeholder": badge(16, (210, 210, 215), (160, 160, 170)),
    # The exchange panel (the names are texts of the string table) and its slider's thumb.
    "chips_bg": bar(275, 165, (70, 40, 130), (30, 20, 60)),
    "chips_add": button(12, 0, (60, 170, 80), (255, 255, 255), height=25),
    "chips_decrease": button(12, 0, (200, 60, 60), (255, 255, 255), height=25),
    "chips_confirm": bar(78, 26, (90, 200, 110), (40, 140, 60)),
    "chips_cancel": bar(78, 26, (170, 170, 180), (110, 110, 120)),
    "chips_percent": disc(20, (250, 250, 250), (120, 73, 205)),
    # The HTML-subset view's controls (its images still loading show "placeholder").
    "checkbox1": checkbox(False),
    "checkbox2": checkbox(True),
    "radiobutton1": radio(False),
    "radiobutton2": radio(True),

    # Messenger: built-in avatars, the picture placeholder and the tab image.
    "avatar_unknown": badge(48, (150, 150, 170), (230, 230, 240)),
    "avatar_unknown_gray": badge(48, (150, 150, 150), (230, 230, 230)),
    "avatar_default": badge(48, (90, 140, 200), (240, 245, 255)),
    "avatar_default_gray": badge(48, (140, 140, 140), (240, 240, 240)),
    "avatar_homepic_unknown": badge(64, (150, 150, 170), (230, 230, 240)),
    "avatar_full_unknown": badge(64, (150, 150, 170), (230, 230, 240)),
    "avatar_full_default": badge(64, (90, 140, 200), (240, 245, 255)),
    "chatgroup-default-1": badge(48, (40, 150, 150), (230, 250, 250)),
    "photo_placeholder": badge(21, (200, 170, 90), (255, 250, 230)),
    # The chat window: its toolbar's background, the emoticon button and the toolbar icons.
    "im-bar-minimized": bar(20, 35, (70, 40, 110), (40, 20, 70)),
    "btn_voip": badge(16, (40, 160, 60), (255, 255, 255)),
    "btn_voip_end": badge(16, (210, 50, 50), (255, 255, 255)),
    "btn_home": badge(16, (82, 0, 126), (255, 255, 255)),
    "btn_camera": badge(16, (70, 110, 200), (255, 255, 255)),
    "btn_users": badge(16, (40, 150, 150), (255, 255, 255)),
    "btn_block": badge(16, (120, 120, 120), (210, 50, 50)),
    "btn_unblock": badge(16, (120, 120, 120), (40, 160, 60)),
    "btn_chat": badge(16, (230, 140, 40), (255, 255, 255)),
    # Message bubbles, stretched from their caps: the user's own (60 left, 24 top) and the
    # partners' six colours (38 left, 24 top).
    "bubble-left-0": button(60, 24, (235, 235, 240), (150, 150, 160)),
}
for _i, _rgb in enumerate([(120, 180, 240), (140, 210, 120), (250, 190, 100),
                           (240, 140, 170), (180, 150, 230), (120, 210, 210)]):
    IMAGES["bubble-right-%d" % _i] = button(38, 24, _rgb, shade(_rgb, 0.6))

# The main tab bar's pictures (30 x 30, light on its dark bar): a game pad, a house, a speech
# bubble, two people and three dots.
TAB_LIGHT = (232, 232, 238)
TAB_DIM = (160, 160, 172)
TAB_DARK = (40, 40, 50)
IMAGES["games"] = picture(30, 30, [
    (TAB_LIGHT, anyof(rect(3, 9, 27, 20, 5), circle(8.5, 19, 4.5), circle(21.5, 19, 4.5))),
    (TAB_DARK, anyof(rect(6.5, 13, 12.5, 15), rect(8.5, 11, 10.5, 17))),
    ((225, 70, 70), circle(20, 12.8, 1.7)),
    ((80, 140, 235), circle(23, 15.8, 1.7)),
])
IMAGES["home"] = picture(30, 30, [
    (TAB_LIGHT, anyof(polygon([(15, 3), (2, 15), (28, 15)]), rect(6, 13, 24, 27),
                      rect(20, 5, 23.5, 12))),
    (TAB_DARK, rect(12.5, 18, 17.5, 27, 1)),
])
IMAGES["friends"] = picture(30, 30, [
    (TAB_LIGHT, anyof(rect(2, 4, 28, 21, 6), polygon([(7, 19), (5, 27), (14, 20)]))),
    (TAB_DARK, anyof(circle(9, 12.5, 2), circle(15, 12.5, 2), circle(21, 12.5, 2))),
])
IMAGES["circle"] = picture(30, 30, [
    (TAB_DIM, anyof(circle(20, 9, 4.5), minus(ellipse(20, 25, 8, 9), rect(0, 26, 30, 30)))),
    (TAB_DARK, anyof(circle(12, 11, 6.5), minus(ellipse(12, 28, 10.5, 10), rect(0, 28.5, 30, 30)))),
    (TAB_LIGHT, anyof(circle(12, 11, 5), minus(ellipse(12, 28, 9, 9), rect(0, 27, 30, 30)))),
])
IMAGES["more"] = picture(30, 30, [
    (TAB_LIGHT, anyof(circle(6, 15, 3), circle(15, 15, 3), circle(24, 15, 3))),
])

# The application's icon (the window's and the desktop entry's): a game pad and a speech
# bubble, white on the network's purple.
IMAGES["ombrix-icon"] = picture(64, 64, [
    ((82, 0, 126), rect(2, 2, 62, 62, 13)),
    ((120, 60, 170), rect(2, 2, 62, 30, 13)),
    ((82, 0, 126), rect(2, 18, 62, 34)),
    ((255, 255, 255), anyof(rect(24, 8, 56, 30, 7), polygon([(30, 28), (27, 37), (38, 29)]))),
    ((82, 0, 126), anyof(circle(33, 19, 2.4), circle(40, 19, 2.4), circle(47, 19, 2.4))),
    ((255, 255, 255), anyof(rect(8, 34, 48, 52, 8), circle(15, 51, 7), circle(41, 51, 7))),
    ((82, 0, 126), anyof(rect(13, 41, 23, 45), rect(16, 38, 20, 48))),
    ((225, 70, 70), circle(36, 40.5, 2.8)),
    ((80, 140, 235), circle(41.5, 46, 2.8)),
])

# The 42 emoticons (21 x 21): faces that show what their codes say. The first fifteen follow
# their codes (":)", ":D", ":p", ":(", ":'(", "|-)", ":@", ":s", ":o", ":$", "(y)", "(n)",
# "(h)", "8o|", "(l)"); the other twenty-seven are faces of their own.
FACE = (250, 205, 60)
FACE_EDGE = (200, 140, 30)
INK = (90, 50, 25)
TONGUE = (235, 100, 120)
TEAR = (90, 170, 240)
CHEEK = (240, 120, 120, 150)
WHITE = (255, 255, 255)


def eyes(kind):
    """The two eyes, at x 7 and 14, y 8."""
    both = lambda make: [(INK, anyof(make(7), make(14)))]
    if kind == "dots":
        return both(lambda x: ellipse(x, 8.5, 1.4, 2))
    if kind == "closed":
        return both(lambda x: segment(x - 2, 8.5, x + 2, 8.5, 1.3))
    if kind == "happy":  # closed in a smile
        return both(lambda x: arc(x, 10, 2.2, 1.3, 200, 340))
    if kind == "wink":
        return [(INK, anyof(ellipse(7, 8.5, 1.4, 2), arc(14, 10, 2.2, 1.3, 200, 340)))]
    if kind == "wide":
        return [(WHITE, anyof(circle(7, 8.5, 2.6), circle(14, 8.5, 2.6))),
                (INK, anyof(circle(7, 8.5, 1.2), circle(14, 8.5, 1.2)))]
    if kind == "cross":
        return both(lambda x: anyof(segment(x - 1.8, 6.7, x + 1.8, 10.3, 1.2),
                                    segment(x - 1.8, 10.3, x + 1.8, 6.7, 1.2)))
    if kind == "hearts":
        return [((220, 40, 60), anyof(*[heart(x, 8.6, 1.3) for x in (7, 14)]))]
    if kind == "shades":
        return [((30, 30, 40), anyof(rect(3.5, 6.5, 9.5, 10.5, 1.5), rect(11.5, 6.5, 17.5, 10.5, 1.5),
                                     segment(9, 7.5, 12, 7.5, 1)))]
    if kind == "glasses":
        return [(INK, anyof(arc(7, 8.5, 2.6, 1, 0, 360), arc(14, 8.5, 2.6, 1, 0, 360),
                            segment(9.6, 8.5, 11.4, 8.5, 1))),
                (INK, anyof(circle(7, 8.5, 0.9), circle(14, 8.5, 0.9)))]
    if kind == "up":  # looking up
        return both(lambda x: ellipse(x, 7, 1.4, 1.6))
    if kind == "angry":
        return both(lambda x: ellipse(x, 9, 1.3, 1.6)) + [
            (INK, anyof(segment(4.5, 5.5, 9, 7, 1.2), segment(16.5, 5.5, 12, 7, 1.2)))]
    if kind == "sad":
        return both(lambda x: ellipse(x, 9, 1.3, 1.7)) + [
            (INK, anyof(segment(4.5, 6.5, 8.5, 5.2, 1), segment(16.5, 6.5, 12.5, 5.2, 1)))]
    raise ValueError(kind)


def heart(cx, cy, s):
    """A heart of half-width about 2 s, its point at the bottom."""
    return anyof(circle(cx - s, cy - s * 0.4, s * 1.05), circle(cx + s, cy - s * 0.4, s * 1.05),
                 polygon([(cx - 2.05 * s, cy - 0.1 * s), (cx + 2.05 * s, cy - 0.1 * s),
                          (cx, cy + 2.2 * s)]))


def mouth(kind):
    if kind == "smile":
        return [(INK, arc(10.5, 10.5, 5, 1.4, 25, 155))]
    if kind == "grin":
        return [(INK, minus(circle(10.5, 12, 5.5), rect(0, 0, 21, 12.5))),
                (WHITE, minus(circle(10.5, 12, 4.3), anyof(rect(0, 0, 21, 13.3),
                                                            rect(0, 14.8, 21, 21))))]
    if kind == "flat":
        return [(INK, segment(7, 15, 14, 15, 1.4))]
    if kind == "frown":
        return [(INK, arc(10.5, 19, 5, 1.4, 215, 325))]
    if kind == "o":
        return [(INK, ellipse(10.5, 15, 2.2, 2.8))]
    if kind == "small":
        return [(INK, circle(10.5, 15, 1.3))]
    if kind == "tongue":
        return [(TONGUE, anyof(rect(8.5, 15, 12.5, 17, 0), circle(10.5, 17, 2))),
                (INK, segment(6.5, 15, 14.5, 15, 1.4))]
    if kind == "wavy":
        return [(INK, anyof(segment(6, 15.5, 8.5, 14, 1.2), segment(8.5, 14, 11, 15.5, 1.2),
                            segment(11, 15.5, 13.5, 14, 1.2), segment(13.5, 14, 15.5, 15.2, 1.2)))]
    if kind == "teeth":
        return [(INK, rect(5.5, 12.8, 15.5, 17.2, 1.5)),
                (WHITE, rect(6.5, 13.8, 14.5, 16.2)),
                (INK, anyof(segment(6.5, 15, 14.5, 15, 0.7), *[segment(x, 13.8, x, 16.2, 0.7)
                                                               for x in (8.5, 10.5, 12.5)]))]
    if kind == "kiss":
        return [((220, 60, 90), anyof(circle(10.5, 14.6, 1.5), circle(10.5, 16.4, 1.5)))]
    if kind == "smirk":
        return [(INK, arc(8, 10, 5.5, 1.4, 40, 100))]
    raise ValueError(kind)


def extra(kind):
    if kind is None:
        return []
    if kind == "tear":
        return [(TEAR, anyof(circle(14.5, 13, 1.6), polygon([(13, 12.6), (16, 12.6), (14.5, 9.8)])))]
    if kind == "blush":
        return [(CHEEK, anyof(ellipse(4.8, 12.5, 2.2, 1.4), ellipse(16.2, 12.5, 2.2, 1.4)))]
    if kind == "sweat":
        return [(TEAR, anyof(circle(17, 6, 1.5), polygon([(15.6, 5.6), (18.4, 5.6), (17, 2.6)])))]
    if kind == "halo":
        return [((250, 240, 150), minus(ellipse(10.5, 2, 6, 1.9), ellipse(10.5, 2, 4.3, 0.9)))]
    if kind == "horns":
        return [((200, 40, 40), anyof(polygon([(2.5, 6), (4, 0.5), (7, 3.5)]),
                                      polygon([(18.5, 6), (17, 0.5), (14, 3.5)])))]
    if kind == "zzz":
        return [((60, 90, 200), anyof(segment(15, 1.5, 19, 1.5, 1), segment(19, 1.5, 15, 5.5, 1),
                                      segment(15, 5.5, 19, 5.5, 1)))]
    if kind == "heart":
        return [((220, 40, 60), heart(17, 15, 1.3))]
    raise ValueError(kind)


def face(eye, mouth_kind, extra_kind=None, colour=FACE, edge=FACE_EDGE, size=21):
    layers = ([(edge, circle(10.5, 10.5, 10.3)), (colour, circle(10.5, 10.5, 9.2))] +
              eyes(eye) + mouth(mouth_kind) + extra(extra_kind))
    k = 21.0 / size  # drawn on the 21-pixel grid, scaled to the size
    return picture(size, size, [(c, lambda x, y, shape=shape: shape(x * k, y * k))
                                for c, shape in layers])


def thumb(up):
    """A fist with its thumb up (or, turned over, down)."""
    flip = (lambda y: y) if up else (lambda y: 21 - y)
    fist = anyof(rect(5, 9, 16, 19, 2.5))
    thumb_shape = segment(8.5, 10, 9.5, 2.5, 3.6)
    shape = lambda x, y: fist(x, flip(y)) or thumb_shape(x, flip(y))
    lines = anyof(*[segment(11, y, 15.5, y, 0.8) for y in (12, 14.5, 17)])
    cuff = rect(15.5, 9.5, 19.5, 18.5, 1)
    return picture(21, 21, [
        (FACE_EDGE, lambda x, y: shape(x, y) or cuff(x, flip(y))),
        (FACE, lambda x, y: shape(x, y) and not segment(4, 0, 4, 21, 2)(x, y) and
         rect(5.8, 0, 15, 20.2)(x, flip(y)) and (fist(x, flip(y)) and
                                                  rect(5.8, 9.8, 15.2, 18.2, 2)(x, flip(y)) or
                                                  segment(8.5, 10, 9.5, 2.5, 2.2)(x, flip(y)))),
        ((80, 140, 235), lambda x, y: rect(16.3, 10.3, 18.7, 17.7)(x, flip(y))),
        (FACE_EDGE, lambda x, y: lines(x, flip(y))),
    ])


EMOTICONS = [
    face("dots", "smile"),                      # :)
    face("dots", "grin"),                       # :D
    face("wink", "tongue"),                     # :p
    face("sad", "frown"),                       # :(
    face("sad", "frown", "tear"),               # :'(
    face("closed", "small", "zzz"),             # |-)
    face("angry", "frown", None, (240, 110, 70), (180, 60, 30)),  # :@
    face("dots", "wavy"),                       # :s
    face("wide", "o"),                          # :o
    face("dots", "flat", "blush"),              # :$
    thumb(True),                                # (y)
    thumb(False),                               # (n)
    face("shades", "smile"),                    # (h)
    face("wide", "teeth", None, (240, 110, 70), (180, 60, 30)),  # 8o|
    picture(21, 21, [((190, 30, 50), heart(10.5, 9.5, 4.6)),
                     ((235, 60, 80), heart(10.5, 9.5, 3.9))]),  # (l)
    face("happy", "grin"),
    face("happy", "smile", "blush"),
    face("wink", "smile"),
    face("hearts", "smile"),
    face("dots", "kiss", "heart"),
    face("happy", "kiss", "blush"),
    face("glasses", "grin"),
    face("up", "smirk"),
    face("dots", "smirk"),
    face("cross", "o"),
    face("closed", "flat"),
    face("dots", "flat"),
    face("sad", "flat", "sweat"),
    face("happy", "grin", "sweat"),
    face("happy", "smile", "halo"),
    face("angry", "grin", "horns", (200, 70, 200), (130, 30, 140)),
    face("closed", "wavy", None, (150, 210, 110), (90, 150, 60)),
    face("wide", "frown", None, (150, 200, 250), (70, 130, 200)),
    face("happy", "teeth"),
    face("wide", "small"),
    face("up", "flat", "sweat"),
    face("sad", "wavy"),
    face("wink", "grin"),
    face("shades", "smirk"),
    face("dots", "tongue"),
    face("happy", "tongue", "blush"),
    face("sad", "o", "tear"),
]
assert len(EMOTICONS) == 42
# The chat window's emoticon button: the first face, larger.
IMAGES["emoticon-btn"] = face("dots", "smile", size=30)
for _i, _image in enumerate(EMOTICONS):
    IMAGES["e%d" % _i] = _image


def star(size, filled):
    """A rating star stand-in: a disc, filled to the left by `filled` (0, 0.5 or 1)."""
    r = size / 2.0

    def pixel(x, y):
        dx, dy = x + 0.5 - r, y + 0.5 - r
        if dx * dx + dy * dy > r * r:
            return (0, 0, 0, 0)
        if x + 0.5 <= size * filled:
            return (250, 190, 30, 255)
        return (200, 200, 200, 255)

    return size, size, pixel


# The offer SDK's "standard" skin (RUV_Images/skins/standard/, names as the SDK asks for them).
SKIN_OUT = os.path.join(HERE, "..", "app", "resources", "RUV_Images", "skins", "standard")
SKIN_IMAGES = {
    "UIPanel-ShowSubmitHighScore": bar(280, 300, (235, 235, 240), (200, 200, 210)),
    "submithighscore": bar(280, 40, (60, 90, 140), (30, 50, 90)),
    "common-button-1": button(10, 0, (90, 130, 200), (40, 70, 130)),
    "common-button": button(10, 0, (60, 100, 170), (30, 50, 110)),
    "glass1": bar(320, 44, (90, 90, 100), (30, 30, 40)),
    "tap-bar": bar(320, 49, (60, 60, 60), (20, 20, 20)),
    "tab-bar-highlight-img": bar(64, 45, (120, 120, 130), (80, 80, 90)),
    "standard-black-button-1": button(10, 0, (80, 80, 80), (10, 10, 10)),
    "standard-black-button": button(10, 0, (40, 40, 40), (0, 0, 0)),
    "table-header": bar(320, 22, (150, 160, 180), (110, 120, 140)),
    "gameTypeBg": bar(300, 40, (220, 225, 235), (190, 195, 210)),
    "best-score-bck": bar(300, 60, (250, 240, 200), (230, 210, 150)),
    "tick-img": glyph_icon((40, 160, 60), "check"),
    "check-box": badge(24, (255, 255, 255), (255, 255, 255)),
    "check-box-selected": badge(24, (255, 255, 255), (40, 160, 60)),
    "border1": button(10, 0, (200, 200, 200), (120, 120, 120), height=40),
    "button1": button(10, 0, (90, 130, 200), (40, 70, 130), height=40),
    "background": bar(320, 400, (245, 245, 245), (225, 225, 230)),
    "starfull": star(16, 1.0),
    "starblank": star(16, 0.0),
    "starhalf": star(16, 0.5),
    "refresh": disc(24, (70, 140, 220), (30, 80, 150)),
    "info-icon": glyph_icon((50, 110, 210), "bang"),
    "offerbg": bar(300, 100, (250, 250, 250), (230, 230, 235)),
    "ruv_help_icon": glyph_icon((50, 110, 210), "ask"),
}


def loading_bg(width, height, step, steps):
    """A game's loading background (stretched to the screen): dark violet with a lighter
    diagonal band that moves one step along per picture."""
    def pixel(x, y):
        band = (x + y - step * (width + height) // steps) % (width + height)
        if band < (width + height) // 6:
            return (96, 60, 150, 255)
        return (40, 24, 70, 255)

    return width, height, pixel


# The game screen: loading backgrounds (portrait 1-18, landscape 1-19), logo, progress track
# and fill, and the create-table strip's label and field.
for _i in range(1, 19):
    IMAGES["game-loading-bg-%d" % _i] = loading_bg(32, 48, _i, 18)
for _i in range(1, 20):
    IMAGES["game-loading-bg-land-%d" % _i] = loading_bg(48, 32, _i, 19)
IMAGES["game-logo"] = badge(64, (120, 73, 205), (255, 200, 40))


def progress_track(width, height):
    """The loading bar's track: a dark groove with a light one-point edge."""
    def pixel(x, y):
        if x in (0, width - 1) or y in (0, height - 1):
            return (170, 150, 200, 255)
        return (30, 20, 40, 255)

    return width, height, pixel


def fold_mark(expanded):
    """A 14-point white triangle: pointing right (a folded section) or down (an open one)."""
    size = 14

    def pixel(x, y):
        u, v = (y, x) if expanded else (x, y)
        if 3 <= u <= 10 and abs(v - 6.5) <= (10 - u) * 0.5 + 0.5:
            return (255, 255, 255, 255)
        return (0, 0, 0, 0)

    return size, size, pixel


# The messenger's list: section bars with their fold marks and icons, the IM networks' icons
# (-1 the network's own friends, -2 chat groups, -3 chat rooms, 0 and up the other networks),
# the offline-message mark on a friend's picture and a chat group's manage button.
IMAGES["im-bar-background"] = bar(320, 59, (104, 64, 150), (62, 30, 96))
IMAGES["im_minimize"] = fold_mark(False)
IMAGES["im_expand"] = fold_mark(True)
IMAGES["icon_chatting"] = badge(21, (230, 140, 40), (255, 255, 255))
IMAGES["icon_contacts"] = badge(21, (70, 110, 200), (240, 240, 255))
IMAGES["im-notification"] = disc(14, (60, 140, 230), (255, 255, 255))
IMAGES["accessory-manage"] = badge(24, (110, 110, 120), (255, 255, 255))
for _i, _rgb in [(-1, (82, 0, 126)), (-2, (40, 150, 150)), (-3, (230, 140, 40)),
                 (0, (60, 160, 220)), (1, (90, 180, 70)), (2, (220, 70, 60)),
                 (3, (240, 190, 40)), (4, (120, 90, 200)), (5, (60, 60, 60))]:
    IMAGES["im-%d" % _i] = disc(21, _rgb, shade(_rgb, 0.6))

IMAGES["game_loading_progress_1"] = progress_track(96, 9)
IMAGES["game_loading_progress_2"] = bar(4, 3, (255, 220, 90), (230, 160, 20))
IMAGES["game-createtable-inputlabel"] = bar(320, 56, (90, 60, 130), (50, 30, 80))
IMAGES["game-createtable-input"] = button(10, 0, (255, 255, 255), (150, 156, 168), height=26)
# The offer SDK's cell background, among the main images.
IMAGES["cell-back"] = bar(320, 44, (250, 250, 250), (225, 225, 230))
# The offer SDK's combo box (button, entry, chosen entry), its scroll bar (arrows, slider,
# track) and the drop-down list's arrow.
IMAGES["ui_combobox_pulldownmenu"] = button(60, 0, (245, 245, 245), (120, 120, 130), height=30)
IMAGES["ui_combobox_item"] = bar(120, 30, (235, 235, 240), (215, 215, 222))
IMAGES["ui_combobox_selecteditem"] = bar(120, 30, (150, 190, 250), (90, 140, 220))
IMAGES["ui_scrollbar_top"] = badge(10, (80, 80, 90), (220, 220, 220))
IMAGES["ui_scrollbar_bottom"] = badge(10, (80, 80, 90), (220, 220, 220))
IMAGES["ui_scrollbar_middleslider"] = bar(8, 20, (170, 170, 180), (120, 120, 130))
IMAGES["ui_scrollbar_bar"] = bar(4, 10, (210, 210, 215), (210, 210, 215))
IMAGES["pulldownarrow"] = bar(21, 33, (255, 150, 40), (210, 100, 10))


def edge_shade(width, height, dark_left):
    """A tab row's end mark: the row's grey fading out toward the middle."""
    def pixel(x, y):
        t = x / (width - 1.0)
        alpha = int(255 * ((1 - t) if dark_left else t))
        return (160, 160, 160, alpha)

    return width, height, pixel


# The StarPoints offer wall: the selected tab's face, the tab row's end marks and the offer
# type icons (free, paid, mobile).
IMAGES["sp_scroll_generic_button"] = button(14, 0, (60, 120, 200), (30, 70, 140))
IMAGES["sp_item_scroll_left_overlay"] = edge_shade(30, 40, True)
IMAGES["sp_item_scroll_right_overlay"] = edge_shade(30, 40, False)
IMAGES["sp_free_icon"] = glyph_icon((40, 150, 60), "check")
IMAGES["sp_paid_icon"] = glyph_icon((200, 140, 20), "bang")
IMAGES["sp_mobile_icon"] = glyph_icon((50, 110, 210), "ask")


def main():
    read_command_line("make_placeholder_images.py",
                           "usage: tools/make_placeholder_images.py\n" + __doc__.strip())
    outputs = [(OUT, IMAGES), (SKIN_OUT, SKIN_IMAGES)]
    for folder, name, (width, height, pixel) in sorted(
            (folder, name, image) for folder, images in outputs for name, image in images.items()):
        path = os.path.join(folder, name + ".png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png(width, height, pixel))
        print("%s %dx%d" % (os.path.relpath(path), width, height))
    return 0


if __name__ == "__main__":
    sys.exit(main())
