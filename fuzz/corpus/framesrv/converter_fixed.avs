
movie = rgb
movie = isRGB(movie) ? ConvertToYV12(movie) : movie
movie = isYUY2(movie) ? ConvertToYV12(movie) : movie
cropclip = movie
out_width = 320
out_height = 240
LanczosResize(cropclip,out_width,out_height)
