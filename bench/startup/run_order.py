#!/usr/bin/env python3
"""Writes the list of converter/run_order.ld: the code sections a redirected
run executes, found by stepping the programs instruction by instruction
(startup_text_trace) and looking each instruction up in the link map.

Usage: bench/startup/run_order.py [BUILD_DIR]   (default build/; x86-64)

The programs are linked once more, as the build links them, with a map, into
a temporary folder; each is traced with the amount from a file and from a
pipe, with the example rate file. Only the list below the marker line of
run_order.ld is rewritten."""
import bisect
import os
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LIST_MARK = '/* The list (bench/startup/run_order.py). */'


def link_with_map(build, program, folder):
    converter = os.path.join(build, 'converter')
    with open(os.path.join(converter, 'CMakeFiles', program + '.dir', 'link.txt')) as f:
        words = shlex.split(f.read())
    out = words.index('-o')
    image = os.path.join(folder, program)
    words[out + 1] = image
    words.append('-Wl,-Map,' + image + '.map')
    subprocess.run(words, cwd=converter, check=True)
    return image


def code_sections(map_file):
    """(address, size, section, file) of each input section in the code
    output sections of an ld map."""
    found = []
    inside = False
    pending = None
    for line in open(map_file):
        line = line.rstrip('\n')
        if re.match(r'^\.text(\.run)?(\s|$)', line):
            inside = True
            continue
        if inside and re.match(r'^\.\S', line):
            inside = False
        if not inside:
            continue
        alone = re.match(r'^ (\.\S+)$', line)
        if alone:
            pending = alone.group(1)
            continue
        entry = re.match(r'^ (\.\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$', line)
        if entry:
            name = entry.group(1) or pending
            pending = None
            size = int(entry.group(3), 16)
            if name and size:
                found.append((int(entry.group(2), 16), size, name, entry.group(4)))
    found.sort()
    return found


def pattern(section, file):
    """The input section description that names one section: the program's
    own sections by name (one function each), the libraries' by member."""
    member = re.match(r'(?:.*/)?([^/()]+\.a)\((.*)\)$', file)
    if member and not member.group(1).startswith('libkurs_'):
        archive = re.sub(r'-[0-9.]+\.a$', '*.a', member.group(1))  # libm-2.36.a
        return '*%s:%s(%s)' % (archive, member.group(2), section)
    if (member or '.dir/' in file) and section != '.text':
        return '*(%s)' % section  # a plain .text is every file's: named by its object
    if member:
        return '*%s(%s)' % (member.group(2), section)
    return '*%s(%s)' % (os.path.basename(file), section)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build'))
    subprocess.run(['cmake', '--build', build, '--target', 'kurshin', 'kursher', 'startup_text_trace'],
                   check=True, stdout=subprocess.DEVNULL)
    tracer = os.path.join(build, 'bench', 'startup', 'startup_text_trace')
    lines = []
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, 'faktor.ini'), 'wb') as f:
            f.write(open(os.path.join(ROOT, 'examples', 'faktor.ini'), 'rb').read())
        with open(os.path.join(folder, 'input'), 'wb') as f:
            f.write(b'100\r\n')
        for program in ('kurshin', 'kursher'):
            image = link_with_map(build, program, folder)
            sections = code_sections(image + '.map')
            starts = [s[0] for s in sections]
            for how in ('file', 'pipe'):
                trace = subprocess.run([tracer, image, 'input', how], cwd=folder, check=True,
                                       capture_output=True, text=True).stdout
                for word in trace.split():
                    address = int(word, 16)
                    i = bisect.bisect_right(starts, address) - 1
                    if i >= 0 and address < sections[i][0] + sections[i][1]:
                        line = '    ' + pattern(sections[i][2], sections[i][3])
                        if line not in lines:
                            lines.append(line)
    script = os.path.join(ROOT, 'converter', 'run_order.ld')
    text = open(script).read()
    head, tail = text.split(LIST_MARK)
    end = tail.index('  }\n}')
    with open(script, 'w') as f:
        f.write(head + LIST_MARK + '\n' + '\n'.join(lines) + '\n' + tail[end:])
    print('%s: %d sections' % (script, len(lines)))


main()
