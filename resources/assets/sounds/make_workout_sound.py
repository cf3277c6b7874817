# A two-note chime (E6 then B6 over a soft bell decay), mono 22.05 kHz.
import math, struct, wave
rate = 22050
dur = 0.9
notes = [(0.0, 1318.5), (0.18, 1975.5)]
frames = []
for i in range(int(rate * dur)):
    t = i / rate
    v = 0.0
    for start, f in notes:
        if t >= start:
            u = t - start
            env = math.exp(-u * 5.5) * min(1.0, u / 0.004)
            v += env * (math.sin(2 * math.pi * f * u) + 0.3 * math.sin(2 * math.pi * 2 * f * u))
    fade = min(1.0, (dur - t) / 0.05)
    frames.append(int(max(-1, min(1, v * 0.4 * fade)) * 32767))
with wave.open("chime.wav", "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(b"".join(struct.pack("<h", s) for s in frames))
