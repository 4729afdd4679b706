"""Inputs the benchmark scripts make, as users' files look: trees of small
text files, text of made-up words, the bytes of the system's shared
libraries. Each takes the caller's random.Random, so that a script's seed
gives the same bytes on every run."""
import glob
import os

WORDS = ("alpha beta gamma delta file data record member archive stub table "
         "value index block window code tree length offset").split()


def word_tree(root, count, rng):
    """count text files of 200 bytes to 4 KB of WORDS, 100 folders of them:
    root/dirNNN/fileNNNNN.txt."""
    for i in range(count):
        d = os.path.join(root, "dir%03d" % (i % 100))
        os.makedirs(d, exist_ok=True)
        size = rng.randint(200, 4096)
        text, n = [], 0
        while n < size:
            w = rng.choice(WORDS) + (" " if rng.random() < 0.9 else "\n")
            text.append(w)
            n += len(w)
        with open(os.path.join(d, "file%05d.txt" % i), "w") as f:
            f.write("".join(text)[:size])


def vocabulary(rng, count=20000):
    """count made-up words of 2 to 11 letters."""
    return ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 11)))
            for _ in range(count)]


def word_text(rng, vocab, count, newline=None):
    """count words of vocab between spaces; with newline, each word is
    followed by a line break with that probability."""
    if newline is None:
        return " ".join(rng.choice(vocab) for _ in range(count)).encode()
    return " ".join(rng.choice(vocab) + ("\n" if rng.random() < newline else "")
                    for _ in range(count)).encode()


def library_bytes(limit):
    """The system's shared libraries end to end, in name order, until more
    than limit bytes."""
    out = b""
    for f in sorted(glob.glob(os.path.join(os.environ.get("SFX_BENCH_LIBDIR", "/usr/lib"), "*.so*"))):
        if len(out) > limit:
            break
        try:
            if os.path.isfile(f) and not os.path.islink(f):
                out += open(f, "rb").read()
        except OSError:
            pass
    return out
