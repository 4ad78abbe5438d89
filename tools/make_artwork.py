#!/usr/bin/env python3
"""Draws resources/artwork.jpg: the instrument seen from above, 1600 x 800.

A trapezoid sound board of warm brown wood on a dark vignette, two rosettes,
two bridges, twenty courses of gold strings and two mallets resting across the
strings. The editor shows only source rows of about 77 to 611, so the board
sits inside those rows. Everything is computed here and drawn by ImageMagick's
convert; no randomness, and -strip keeps dates out of the file, so running it
again writes the same picture.

Usage: python3 tools/make_artwork.py [output.jpg]
"""
import math
import os
import subprocess
import sys

WIDTH, HEIGHT = 1600, 800

# Palette: editor background, panel, wood tones, gold accent and light text.
BACKGROUND_CENTRE = "#2b1f16"
BACKGROUND_EDGE = "#100b08"
WOOD_LIGHT = "#6e4c2f"
WOOD_DARK = "#3b2718"
RIM = "#1c130d"
GOLD = "#d8a660"
PALE_GOLD = "#e9dcc8"
BRIDGE = "#8a6440"
MALLET_WOOD = "#b48a5a"

# The board: long edge near the player (bottom), short edge away (top).
TOP_Y, BOTTOM_Y = 130, 570
TOP_LEFT_X, TOP_RIGHT_X = 470, 1130
BOTTOM_LEFT_X, BOTTOM_RIGHT_X = 220, 1380
COURSES = 20
STRINGS_PER_COURSE = 3


def edge_x(left, y):
    """x of the board's left or right edge at height y."""
    t = (y - TOP_Y) / (BOTTOM_Y - TOP_Y)
    if left:
        return TOP_LEFT_X + t * (BOTTOM_LEFT_X - TOP_LEFT_X)
    return TOP_RIGHT_X + t * (BOTTOM_RIGHT_X - TOP_RIGHT_X)


def board_polygon(inset):
    points = [(TOP_LEFT_X + inset, TOP_Y + inset), (TOP_RIGHT_X - inset, TOP_Y + inset),
              (BOTTOM_RIGHT_X - inset, BOTTOM_Y - inset), (BOTTOM_LEFT_X + inset, BOTTOM_Y - inset)]
    return "polygon " + " ".join(f"{x:.1f},{y:.1f}" for x, y in points)


def draw(fill, stroke, width, primitive):
    return ["-fill", fill, "-stroke", stroke, "-strokewidth", f"{width}", "-draw", primitive]


def rosette(cx, cy, radius):
    args = draw("#24180f", GOLD + "90", 2, f"circle {cx},{cy} {cx + radius},{cy}")
    for ring in (0.78, 0.56):
        r = radius * ring
        args += draw("none", GOLD + "60", 1.5, f"circle {cx},{cy} {cx + r:.1f},{cy}")
    # Eight petals, one every 45 degrees.
    for i in range(8):
        a = i * math.pi / 4
        px, py = cx + 0.67 * radius * math.cos(a), cy + 0.67 * radius * math.sin(a)
        args += draw(GOLD + "50", "none", 0, f"circle {px:.1f},{py:.1f} {px + 0.1 * radius:.1f},{py:.1f}")
    return args


def bridge_x(fraction_of_width, y):
    left, right = edge_x(True, y), edge_x(False, y)
    return left + fraction_of_width * (right - left)


def bridges_and_strings():
    args = []
    # Bridges run parallel to the slanted edges, a third of the way in from each side.
    bridge_fractions = (0.36, 0.70)
    for f in bridge_fractions:
        x0, x1 = bridge_x(f, TOP_Y + 20), bridge_x(f, BOTTOM_Y - 20)
        args += draw(BRIDGE, "#2a1c12", 2, f"line {x0:.1f},{TOP_Y + 20} {x1:.1f},{BOTTOM_Y - 20}")
        args += ["-strokewidth", "9", "-stroke", BRIDGE, "-draw", f"line {x0:.1f},{TOP_Y + 20} {x1:.1f},{BOTTOM_Y - 20}"]

    spacing = (BOTTOM_Y - TOP_Y - 50) / COURSES
    for course in range(COURSES):
        course_y = TOP_Y + 28 + course * spacing
        for s in range(STRINGS_PER_COURSE):
            y = course_y + s * 4.0
            x0, x1 = edge_x(True, y) + 18, edge_x(False, y) - 18
            # A shadow under each string, then the string itself.
            args += draw("none", "#00000070", 2, f"line {x0:.1f},{y + 2:.1f} {x1:.1f},{y + 2:.1f}")
            args += draw("none", GOLD if s != 1 else PALE_GOLD + "d0", 1.2, f"line {x0:.1f},{y:.1f} {x1:.1f},{y:.1f}")
            # Hitch and tuning pins at both ends.
            for px in (x0, x1):
                args += draw("#c9c1b4", "none", 0, f"circle {px:.1f},{y:.1f} {px + 2.2:.1f},{y:.1f}")
        # Each course rests on one of the bridges; mark where it bears.
        f = bridge_fractions[course % 2]
        bx = bridge_x(f, course_y + 4)
        args += draw(PALE_GOLD + "c0", "none", 0, f"roundrectangle {bx - 4:.1f},{course_y - 3:.1f} {bx + 4:.1f},{course_y + 11:.1f} 2,2")
    return args


def mallet(x0, y0, angle_degrees, length):
    a = math.radians(angle_degrees)
    x1, y1 = x0 + length * math.cos(a), y0 + length * math.sin(a)
    args = draw("none", "#00000080", 8, f"line {x0 + 5:.1f},{y0 + 7:.1f} {x1 + 5:.1f},{y1 + 7:.1f}")
    args += draw("none", MALLET_WOOD, 6, f"line {x0:.1f},{y0:.1f} {x1:.1f},{y1:.1f}")
    # The head: a small ellipse turned with the shaft, leather side lighter.
    args += ["-fill", "#5a3b22", "-stroke", "#2a1c12", "-strokewidth", "2",
             "-draw", f"translate {x1:.1f},{y1:.1f} rotate {angle_degrees:.1f} ellipse 0,0 22,13 0,360",
             "-fill", "#e2cba4", "-stroke", "none",
             "-draw", f"translate {x1:.1f},{y1:.1f} rotate {angle_degrees:.1f} ellipse 10,0 9,10 -90,90"]
    return args


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "artwork.jpg")

    args = ["convert", "-size", f"{WIDTH}x{HEIGHT}",
            f"radial-gradient:{BACKGROUND_CENTRE}-{BACKGROUND_EDGE}",
            # The wood: a vertical gradient, lighter away from the player, masked to the board.
            "(", "-size", f"{WIDTH}x{HEIGHT}", f"gradient:{WOOD_LIGHT}-{WOOD_DARK}", ")",
            "(", "-size", f"{WIDTH}x{HEIGHT}", "xc:black", "-fill", "white", "-draw", board_polygon(0), ")",
            "-compose", "over", "-composite"]
    # Grain: faint lines following the board's length.
    for i in range(36):
        y = TOP_Y + 10 + i * (BOTTOM_Y - TOP_Y - 20) / 36
        wobble = 3 * math.sin(i * 1.7)
        args += draw("none", "#2a1a0e30" if i % 3 else "#8a603a28", 1,
                     f"line {edge_x(True, y) + 6:.1f},{y + wobble:.1f} {edge_x(False, y) - 6:.1f},{y - wobble:.1f}")
    args += draw("none", RIM, 14, board_polygon(0))
    args += draw("none", GOLD + "55", 1.5, board_polygon(10))
    args += rosette(600, 300, 48) + rosette(840, 440, 40)
    args += bridges_and_strings()
    args += mallet(1040, 600, -62, 260) + mallet(1120, 610, -75, 250)
    args += ["-strip", "-interlace", "none", "-sampling-factor", "4:2:0", "-quality", "90", output]
    subprocess.run(args, check=True)


if __name__ == "__main__":
    main()
