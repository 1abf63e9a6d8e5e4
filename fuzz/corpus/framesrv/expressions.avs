x = 7 / 2 * 2.5 - -3
y = (x >= 11.75) && !false ? "yes" + "" : "no"
z = y == "yes" ? round(x) : floor(-x)
w = z <> 12 || 1 != 1
float(z) / 0.0 > 1 ? LanczosResize(video, target_width=16, target_height=z) : video  # comment
