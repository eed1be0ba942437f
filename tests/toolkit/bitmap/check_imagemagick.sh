# ImageMagick reads the files of psd_write_samples: size, channels and
# some pixels (the same Sample formula as WriteSamples.cpp).
set -u
dir=$1
problems=0

expect() {
  if [ "$2" != "$3" ]; then
    echo "$1: got '$2', want '$3'"
    problems=$((problems + 1))
  fi
}

# The composite: [0] is the merged image of a layered file.
info() { identify -format "$2" "$dir/$1[0]" 2>&1; }

expect "layered2 size" "$(info layered2.psd '%w x %h')" "5 x 3"
expect "layered3 size" "$(info layered3.psd '%w x %h')" "5 x 3"
expect "layered_mask size" "$(info layered_mask.psd '%w x %h')" "5 x 3"
expect "layered2 layers" "$(identify "$dir/layered2.psd" 2>&1 | wc -l)" "3"
expect "layered3 layers" "$(identify "$dir/layered3.psd" 2>&1 | wc -l)" "4"
expect "layered2 colourspace" "$(info layered2.psd '%[colorspace]')" "sRGB"
expect "flat_rgb size" "$(info flat_rgb.psd '%w x %h %[channels]')" "4 x 3 srgb"
# In a file without layers the fourth channel is an alpha channel of the
# document, not transparency, and ImageMagick leaves it out of the image.
expect "flat_rgba size" "$(info flat_rgba.psd '%w x %h %[channels]')" "4 x 3 srgb"
expect "flat_cropped size" "$(info flat_cropped.psd '%w x %h %[channels]')" "6 x 5 srgb"
expect "planes_mode1" "$(info planes_mode1.psd '%w x %h %[colorspace] %z')" "3 x 2 Gray 16"
expect "planes_mode3" "$(info planes_mode3.psd '%w x %h %[colorspace]')" "4 x 2 sRGB"
# ImageMagick 6 refuses multichannel files of fewer than 3 channels, so
# it is given the eight planes of a 64-bit bitmap.
expect "planes_mode7_8 size" "$(info planes_mode7_8.psd '%w x %h')" "2 x 2"

# Pixels: red, green, blue of the merged image at (1, 2); Sample(9, c, 1, 2).
expect "layered2 pixel" \
  "$(convert "$dir/layered2.psd[0]" -format '%[fx:int(255*p{1,2}.r+0.5)],%[fx:int(255*p{1,2}.g+0.5)],%[fx:int(255*p{1,2}.b+0.5)]' info: 2>&1)" \
  "$(( (9*53 + 0*71 + 17 + 62 + 7) & 255 )),$(( (9*53 + 71 + 17 + 62 + 7) & 255 )),$(( (9*53 + 142 + 17 + 62 + 7) & 255 ))"
expect "flat_cropped outside pixel" \
  "$(convert "$dir/flat_cropped.psd[0]" -format '%[fx:int(255*p{0,0}.r+0.5)],%[fx:int(255*p{0,0}.g+0.5)],%[fx:int(255*p{0,0}.b+0.5)]' info: 2>&1)" \
  "34,51,68"

echo "imagemagick: $problems problems"
[ "$problems" -eq 0 ]
