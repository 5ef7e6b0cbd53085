#!/usr/bin/env python3
"""Draws the pictures of the installer's skin: window backgrounds with a soft shadow and rounded
corners, buttons with their hover, pushed and disabled looks, check boxes, progress bars, icons and
the animations of the installing page and the tips window.

Usage: make_skin_art.py OUT_FOLDER             writes bg/, button/, icon/ and public/ below it
       make_skin_art.py --skin XML_FOLDER ZIP   the skin archive: the window descriptions of
                                                XML_FOLDER and the pictures, stored with fixed
                                                dates so the same sources give the same bytes
       make_skin_art.py --icon ICO              the program's icon (16 to 256 pixels)
"""
import math
import os
import shutil
import sys
import tempfile
import zipfile

from PIL import Image, ImageDraw, ImageFilter

SHADOW = 20            # the margin of the main window's backgrounds that holds the shadow
RADIUS = 10            # corner radius of the window cards
BLUE = (40, 120, 255)  # the product's accent (the agreement link's colour)
INK = (57, 60, 64)
WHITE = (255, 255, 255)


def save(image, out, name):
    path = os.path.join(out, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if name.endswith(".gif"):
        raise ValueError("use save_gif")
    image.save(path, optimize=True)


def save_gif(frames, out, name, duration):
    path = os.path.join(out, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    palette = [f.convert("RGB").quantize(colors=128, method=Image.Quantize.MEDIANCUT) for f in frames]
    palette[0].save(path, save_all=True, append_images=palette[1:], duration=duration, loop=0, optimize=False,
                    disposal=1)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def vertical_gradient(size, top, bottom):
    width, height = size
    image = Image.new("RGBA", size)
    draw = ImageDraw.Draw(image)
    for y in range(height):
        draw.line([(0, y), (width, y)], fill=mix(top, bottom, y / max(1, height - 1)) + (255,))
    return image


def rounded_mask(size, radius):
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, size[0] - 1, size[1] - 1], radius, fill=255)
    return mask


def card(size, margin, fill, radius=RADIUS, shadow_alpha=70):
    """A rounded card of size with a soft shadow in its margin: transparent outside."""
    width, height = size
    shadow = Image.new("L", size, 0)
    ImageDraw.Draw(shadow).rounded_rectangle([margin, margin + 3, width - margin - 1, height - margin + 2], radius,
                                             fill=shadow_alpha)
    shadow = shadow.filter(ImageFilter.GaussianBlur(margin / 2.5))
    image = Image.new("RGBA", size, (0, 0, 0, 0))
    image.putalpha(shadow)
    inner = (width - 2 * margin, height - 2 * margin)
    face = fill(inner) if callable(fill) else Image.new("RGBA", inner, fill + (255,))
    image.paste(face, (margin, margin), rounded_mask(inner, radius))
    return image


def header_face(accent_top, header_height=220, decoration=None):
    def draw_face(size):
        width, height = size
        face = Image.new("RGBA", size, WHITE + (255,))
        # The band runs from the accent into the page's white, so it has no edge.
        band = vertical_gradient((width, header_height), accent_top, WHITE)
        # Soft waves across the header.
        waves = Image.new("RGBA", (width, header_height), (0, 0, 0, 0))
        wd = ImageDraw.Draw(waves)
        for k, alpha in ((0, 40), (1, 28), (2, 18)):
            points = [(x, header_height * (0.62 + 0.08 * k) + 18 * math.sin(x / (110 + 30 * k) + k)) for x in
                      range(0, width + 10, 10)]
            wd.polygon(points + [(width, header_height), (0, header_height)], fill=WHITE + (alpha,))
        band.alpha_composite(waves)
        face.paste(band, (0, 0))
        if decoration:
            decoration(face)
        return face
    return draw_face


def badge(face, center, radius, colour, mark):
    """A round badge with a white mark ("check" or "cross") drawn on face."""
    layer = Image.new("RGBA", face.size, (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    cx, cy = center
    for r, alpha in ((radius + 22, 30), (radius + 11, 60)):
        d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=colour + (alpha,))
    d.ellipse([cx - radius, cy - radius, cx + radius, cy + radius], fill=colour + (255,))
    w = max(6, radius // 6)
    if mark == "check":
        d.line([(cx - radius * 0.42, cy + 2), (cx - radius * 0.1, cy + radius * 0.32), (cx + radius * 0.45,
                cy - radius * 0.3)], fill=WHITE + (255,), width=w, joint="curve")
    else:
        s = radius * 0.34
        d.line([(cx - s, cy - s), (cx + s, cy + s)], fill=WHITE + (255,), width=w)
        d.line([(cx - s, cy + s), (cx + s, cy - s)], fill=WHITE + (255,), width=w)
    face.alpha_composite(layer)


def backgrounds(out):
    size = (820, 568)
    blue = header_face((222, 233, 255))
    save(card(size, SHADOW, blue), out, "bg/K_Popup_bg1_820x568px.png")
    save(card(size, SHADOW, header_face((230, 239, 255), 330)), out, "bg/K_Popup_bg2_820x568px.png")
    save(card(size, SHADOW, header_face((236, 232, 255), 330)), out, "bg/K_Popup_bg2_2_820x568px.png")
    done = header_face((220, 245, 233), 300,
                       lambda face: badge(face, (face.size[0] // 2, 150), 46, (34, 177, 110), "check"))
    save(card(size, SHADOW, done), out, "bg/K_Popup_bg4_820x568px.png")
    failed = header_face((255, 233, 230), 300,
                         lambda face: badge(face, (face.size[0] // 2, 150), 46, (235, 87, 72), "cross"))
    save(card(size, SHADOW, failed), out, "bg/K_Popup_bg5_820x568px.png")
    save(card((435, 207), 15, WHITE, radius=8), out, "bg/msg_bg.png")


def button(size, fill, radius, border=None, text_area=True):
    image = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(image)
    box = [0, 0, size[0] - 1, size[1] - 1]
    if isinstance(fill, tuple) and len(fill) == 2 and isinstance(fill[0], tuple):
        face = vertical_gradient(size, fill[0], fill[1])
        image.paste(face, (0, 0), rounded_mask(size, radius))
    else:
        d.rounded_rectangle(box, radius, fill=fill)
    if border:
        d.rounded_rectangle(box, radius, outline=border, width=1)
    return image


def buttons(out):
    primary = {"nor": ((64, 139, 255), (40, 116, 250)), "hover": ((92, 158, 255), (64, 139, 255)),
               "click": ((32, 100, 226), (28, 90, 210))}
    disabled = ((184, 202, 236), (176, 195, 232))
    for state, colours in primary.items():
        suffix = {"nor": "", "hover": "_hover", "click": "_click"}[state]
        if state != "click":
            save(button((84, 36), colours, 8), out, "button/btn_combo%s.png" % suffix)
        save(button((224, 52), colours, 10), out, "button/K_Popup_btn_%s_224x52px.png" % state)
        save(button((68, 32), colours, 8), out, "button/btn_fill_%s.png" % state)
    save(button((84, 36), disabled, 8), out, "button/btn_combo_dis.png")
    secondary = {"nor": (WHITE, (206, 212, 224)), "hover": ((240, 245, 255), (120, 160, 240)),
                 "click": ((226, 234, 250), (64, 120, 230))}
    for state, (face, edge) in secondary.items():
        save(button((84, 36), face + (255,), 8, edge + (255,)), out, "button/K_Popup_btn_%s_34px.png" % state)
        save(button((224, 52), face + (255,), 10, edge + (255,)), out, "button/K_Popup_btn_b_%s_224x52px.png" % state)
    # Title bar buttons: the glyph alone, a light plate on hover, a red plate to close.
    for state in ("nor", "hover", "click"):
        for kind in ("minimize", "closed"):
            image = Image.new("RGBA", (46, 40), (0, 0, 0, 0))
            d = ImageDraw.Draw(image)
            if state != "nor":
                plate = {"minimize": {"hover": (0, 0, 0, 20), "click": (0, 0, 0, 40)},
                         "closed": {"hover": (232, 72, 60, 255), "click": (200, 52, 44, 255)}}[kind][state]
                d.rounded_rectangle([3, 4, 42, 35], 6, fill=plate)
            glyph = WHITE + (255,) if kind == "closed" and state != "nor" else (110, 114, 126, 255)
            if kind == "minimize":
                d.line([(17, 20), (29, 20)], fill=glyph, width=2)
            else:
                d.line([(17, 14), (29, 26)], fill=glyph, width=2)
                d.line([(17, 26), (29, 14)], fill=glyph, width=2)
            save(image, out, "button/K_Popup_btn_%s_%s_46x40px.png" % (kind, state))
    for index, plate in enumerate([(0, 0, 0, 0), (255, 255, 255, 30), (255, 255, 255, 55)], start=1):
        image = Image.new("RGBA", (58, 36), (0, 0, 0, 0))
        d = ImageDraw.Draw(image)
        d.rectangle([0, 0, 57, 35], fill=plate)
        d.line([(24, 13), (34, 23)], fill=(200, 204, 212, 255), width=2)
        d.line([(24, 23), (34, 13)], fill=(200, 204, 212, 255), width=2)
        save(image, out, "button/del%d.png" % index)


def check_box(size, selected, edge, fill, mark=WHITE, round_box=False):
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(image)
    box = [1, 1, size - 2, size - 2]
    if round_box:
        d.ellipse(box, fill=fill, outline=edge, width=2 if not selected else 1)
        if selected:
            r = size * 0.2
            c = size / 2 - 0.5
            d.ellipse([c - r, c - r, c + r, c + r], fill=mark)
    else:
        d.rounded_rectangle(box, 4, fill=fill, outline=edge, width=1)
        if selected:
            d.line([(size * 0.26, size * 0.52), (size * 0.43, size * 0.68), (size * 0.74, size * 0.34)], fill=mark,
                   width=2, joint="curve")
    return image


def logo(size):
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    face = vertical_gradient((size, size), (72, 146, 255), (36, 104, 240))
    image.paste(face, (0, 0), rounded_mask((size, size), size // 4))
    d = ImageDraw.Draw(image)
    r = size * 0.26
    c = size / 2 - 0.5
    width = max(2, size // 10)
    d.ellipse([c - r, c - r, c + r, c + r], outline=WHITE + (255,), width=width)
    d.line([(c + r * 0.4, c + r * 0.4), (c + r * 1.2, c + r * 1.2)], fill=WHITE + (255,), width=width)
    return image


def icons(out):
    grey, blue_soft = (180, 186, 198, 255), (120, 160, 240, 255)
    fill_blue, white = BLUE + (255,), WHITE + (255,)
    # The quick/custom choice: normal, hover, pushed, selected, selected hover, disabled.
    looks = [(False, grey, white), (False, blue_soft, white), (False, fill_blue, (232, 240, 255, 255)),
             (True, fill_blue, fill_blue), (True, (64, 139, 255, 255), (64, 139, 255, 255)),
             (False, (210, 214, 222, 255), (240, 242, 246, 255))]
    for index, (selected, edge, fill) in enumerate(looks, start=1):
        save(check_box(22, selected, edge, fill, round_box=True), out, "icon/checkbox%d.png" % index)
    for state, (edge, fill) in {"nor": (grey, white), "hover": (blue_soft, white),
                                "click": (fill_blue, (232, 240, 255, 255))}.items():
        save(check_box(20, False, edge, fill), out, "button/K_popup_checkbox_unselect_%s_20px.png" % state)
    save(check_box(20, True, fill_blue, fill_blue), out, "button/K_popup_checkbox_select_20px.png")
    for size in (24, 18):
        save(logo(size), out, "icon/K_Popup_logo_%dpx.png" % size)
    warning = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    d = ImageDraw.Draw(warning)
    d.ellipse([1, 1, 30, 30], fill=(255, 170, 46, 255))
    d.line([(16, 8), (16, 19)], fill=WHITE + (255,), width=3)
    d.ellipse([14, 22, 18, 26], fill=WHITE + (255,))
    save(warning, out, "icon/msgWarning.png")


def bars(out):
    back = Image.new("RGBA", (673, 6), (0, 0, 0, 0))
    ImageDraw.Draw(back).rounded_rectangle([0, 0, 672, 5], 3, fill=(230, 232, 233, 255))
    save(back, out, "public/process_bottom.png")
    fore = Image.new("RGBA", (673, 6), (0, 0, 0, 0))
    gradient = Image.new("RGBA", (673, 6))
    gd = ImageDraw.Draw(gradient)
    for x in range(673):
        gd.line([(x, 0), (x, 5)], fill=mix((92, 170, 255), (40, 110, 250), x / 672) + (255,))
    fore.paste(gradient, (0, 0), rounded_mask((673, 6), 3))
    save(fore, out, "public/process_top_long.png")


def installing_animation(out, index, accent, size=(778, 315), frames=16):
    """A calm loop: parcels travel along a dotted path into a product window that fills up."""
    width, height = size
    images = []
    for f in range(frames):
        t = f / frames
        image = Image.new("RGBA", size, WHITE + (255,))
        base = vertical_gradient(size, mix(accent, WHITE, 0.86), WHITE)
        image.alpha_composite(base)
        d = ImageDraw.Draw(image)
        # The product window on the right.
        wx, wy, ww, wh = width * 0.58, height * 0.22, 190, 150
        d.rounded_rectangle([wx, wy, wx + ww, wy + wh], 12, fill=WHITE + (255,), outline=mix(accent, WHITE, 0.5) + (255,),
                            width=2)
        d.rounded_rectangle([wx, wy, wx + ww, wy + 26], 12, fill=mix(accent, WHITE, 0.25) + (255,))
        d.rectangle([wx, wy + 14, wx + ww, wy + 26], fill=mix(accent, WHITE, 0.25) + (255,))
        for k in range(3):
            d.ellipse([wx + 10 + 14 * k, wy + 8, wx + 20 + 14 * k, wy + 18], fill=WHITE + (200,))
        for row in range(4):
            fill_t = max(0.0, min(1.0, (t * 4 - row) if index % 2 else ((t * 4 + 2 - row) % 4)))
            y = wy + 42 + row * 24
            d.rounded_rectangle([wx + 16, y, wx + ww - 16, y + 10], 5, fill=(236, 239, 244, 255))
            if fill_t > 0:
                d.rounded_rectangle([wx + 16, y, wx + 16 + (ww - 32) * fill_t, y + 10], 5, fill=accent + (255,))
        # The cloud on the left and the path of parcels.
        cx, cy = width * 0.2, height * 0.42
        for dx, dy, r in ((-38, 8, 34), (0, -10, 46), (44, 10, 32)):
            d.ellipse([cx + dx - r, cy + dy - r, cx + dx + r, cy + dy + r], fill=mix(accent, WHITE, 0.7) + (255,))
        d.rounded_rectangle([cx - 72, cy + 6, cx + 76, cy + 42], 18, fill=mix(accent, WHITE, 0.7) + (255,))
        x0, x1 = cx + 90, wx - 14
        for k in range(14):
            x = x0 + (x1 - x0) * k / 13
            y = cy + 24 - 26 * math.sin(math.pi * k / 13)
            d.ellipse([x - 2, y - 2, x + 2, y + 2], fill=mix(accent, WHITE, 0.55) + (255,))
        for k in range(3):
            p = (t + k / 3) % 1.0
            x = x0 + (x1 - x0) * p
            y = cy + 24 - 26 * math.sin(math.pi * p) - 6
            d.rounded_rectangle([x - 9, y - 9, x + 9, y + 9], 4, fill=accent + (255,))
            d.line([(x - 9, y - 2), (x + 9, y - 2)], fill=WHITE + (160,), width=1)
        images.append(image)
    save_gif(images, out, "bg/Gif%d.gif" % index, 90)


def tips_animation(out, size=(376, 140), frames=12):
    """A browser window whose extension switch turns on."""
    width, height = size
    images = []
    for f in range(frames):
        t = min(1.0, f / (frames * 0.6))
        image = Image.new("RGBA", size, (59, 71, 84, 255))
        d = ImageDraw.Draw(image)
        d.rounded_rectangle([20, 12, width - 20, height - 12], 10, fill=(72, 86, 101, 255))
        d.rounded_rectangle([20, 12, width - 20, 38], 10, fill=(86, 102, 120, 255))
        d.rectangle([20, 28, width - 20, 38], fill=(86, 102, 120, 255))
        d.rounded_rectangle([44, 58, 80, 94], 8, fill=BLUE + (255,))
        d.rounded_rectangle([96, 62, 240, 70], 4, fill=(160, 170, 182, 255))
        d.rounded_rectangle([96, 80, 200, 86], 3, fill=(120, 132, 146, 255))
        sx, sy = width - 110, 66
        d.rounded_rectangle([sx, sy, sx + 54, sy + 26], 13, fill=mix((120, 132, 146), BLUE, t) + (255,))
        knob = sx + 3 + 28 * t
        d.ellipse([knob, sy + 3, knob + 20, sy + 23], fill=WHITE + (255,))
        images.append(image)
    save_gif(images, out, "public/tips.gif", 120)


def draw_all(out):
    backgrounds(out)
    buttons(out)
    icons(out)
    bars(out)
    for index, accent in enumerate([(40, 120, 255), (64, 156, 255), (102, 94, 240), (34, 160, 200)], start=1):
        installing_animation(out, index, accent)
    tips_animation(out)


def pack_skin(xml_folder, archive):
    with tempfile.TemporaryDirectory() as work:
        draw_all(work)
        for name in os.listdir(xml_folder):
            if name.endswith(".xml"):
                shutil.copyfile(os.path.join(xml_folder, name), os.path.join(work, name))
        names = sorted(os.path.relpath(os.path.join(folder, f), work).replace(os.sep, "/")
                       for folder, _, files in os.walk(work) for f in files)
        with zipfile.ZipFile(archive + ".tmp", "w", zipfile.ZIP_DEFLATED) as out:
            for name in names:
                entry = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
                entry.compress_type = zipfile.ZIP_DEFLATED
                with open(os.path.join(work, name), "rb") as f:
                    out.writestr(entry, f.read())
    os.replace(archive + ".tmp", archive)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--skin":
        pack_skin(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "--icon":
        logo(256).save(sys.argv[2], sizes=[(16, 16), (24, 24), (32, 32), (48, 48), (256, 256)])
    elif len(sys.argv) == 2:
        draw_all(sys.argv[1])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
