"""The pages the eSCL simulator scans, and reading them back.

Every page carries its sheet number and side twice: in big digits for a
person looking at the file, and as a row of blocks for a test. The row lies
near the top edge, 5 % to 95 % of the width, and is cut into CELLS equal
cells:

    black, white, 7 bits of the sheet number (most significant first,
    black = 1), the side (black = back), white, black

The guards at both ends keep an all-black or all-white picture from reading
as a page. Everything is placed in fractions of the picture, so a page reads
back at any resolution and any scan area the scanner was asked for.

Below the row a band of pure red, green and blue blocks shows whether colour
came through.
"""

from PIL import Image, ImageDraw, ImageFont

CELLS = 12
SHEET_BITS = 7
ROW_TOP, ROW_BOTTOM = 0.03, 0.07
BAND_TOP, BAND_BOTTOM = 0.09, 0.13
LEFT, RIGHT = 0.05, 0.95
BAND_COLOURS = ((255, 0, 0), (0, 255, 0), (0, 0, 255))

FONT_FILES = ("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
              "DejaVuSans-Bold.ttf")


def cells_for(sheet, back):
    """The cells' colours, True for black."""
    if not 1 <= sheet < (1 << SHEET_BITS):
        raise ValueError(f"sheet {sheet} does not fit the mark")
    bits = [bool(sheet >> (SHEET_BITS - 1 - i) & 1) for i in range(SHEET_BITS)]
    return [True, False] + bits + [bool(back), False, True]


def _cell_box(width, height, index, top, bottom, count):
    left = width * LEFT
    step = width * (RIGHT - LEFT) / count
    return (round(left + index * step), round(height * top),
            round(left + (index + 1) * step) - 1, round(height * bottom) - 1)


def _font(size):
    for name in FONT_FILES:
        try:
            return ImageFont.truetype(name, size)
        except OSError:
            continue
    return ImageFont.load_default()


def draw_page(width, height, sheet, back, colour):
    """A page of width x height pixels, grey ("L") or colour ("RGB")."""
    mode = "RGB" if colour else "L"
    white = (255, 255, 255) if colour else 255
    black = (0, 0, 0) if colour else 0
    page = Image.new(mode, (max(1, width), max(1, height)), white)
    pen = ImageDraw.Draw(page)
    for i, dark in enumerate(cells_for(sheet, back)):
        if dark:
            pen.rectangle(_cell_box(width, height, i, ROW_TOP, ROW_BOTTOM, CELLS), fill=black)
    for i, rgb in enumerate(BAND_COLOURS):
        fill = rgb if colour else round(0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2])
        pen.rectangle(_cell_box(width, height, i, BAND_TOP, BAND_BOTTOM, len(BAND_COLOURS)), fill=fill)
    side = "back" if back else "front"
    big = _font(max(8, height // 4))
    small = _font(max(8, height // 14))
    pen.text((width / 2, height * 0.45), str(sheet), fill=black, font=big, anchor="mm")
    pen.text((width / 2, height * 0.72), side, fill=black, font=small, anchor="mm")
    return page


def _mean(grey, box):
    x0, y0, x1, y1 = box
    # The middle half of the cell: a blurred or lossy edge does not count.
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = max(0.5, (x1 - x0) / 4), max(0.5, (y1 - y0) / 4)
    region = grey.crop((int(cx - hx), int(cy - hy), int(cx + hx) + 1, int(cy + hy) + 1))
    data = list(region.getdata())
    return sum(data) / len(data)


def read_mark(image):
    """(sheet, back) from a scanned page, or None when it carries no mark."""
    grey = image.convert("L")
    width, height = grey.size
    cells = [_mean(grey, _cell_box(width, height, i, ROW_TOP, ROW_BOTTOM, CELLS)) < 128
             for i in range(CELLS)]
    if cells[:2] != [True, False] or cells[-2:] != [False, True]:
        return None
    sheet = 0
    for dark in cells[2:2 + SHEET_BITS]:
        sheet = sheet << 1 | dark
    return sheet, cells[2 + SHEET_BITS]


def band_colours(image):
    """The mean (r, g, b) of each block of the colour band."""
    rgb = image.convert("RGB")
    width, height = rgb.size
    result = []
    for i in range(len(BAND_COLOURS)):
        box = _cell_box(width, height, i, BAND_TOP, BAND_BOTTOM, len(BAND_COLOURS))
        result.append(tuple(round(_mean(rgb.getchannel(c), box)) for c in range(3)))
    return result
