"""Deterministic test bytes, made the same way in the page and in the test: byte i is (i + seed) mod 251.

A period of 251 (prime, so never a divisor of a buffer or chunk size) makes any
misplaced, repeated or missing stretch of a large body show up in a comparison.
"""

PATTERN_JS = """
<script>
  window.pattern = function (length, seed) {
    const bytes = new Uint8Array(length);
    for (let i = 0; i < Math.min(length, 251); i++) bytes[i] = (i + seed) % 251;
    for (let filled = 251; filled < length; filled *= 2) bytes.copyWithin(filled, 0, Math.min(filled, length - filled));
    return bytes;
  };
</script>
"""


def pattern(length: int, seed: int) -> bytes:
    block = bytes((i + seed) % 251 for i in range(251))
    return (block * (length // 251 + 1))[:length]
