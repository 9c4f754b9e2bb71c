// SPDX-License-Identifier: MIT
// Draws the resting shadows of the video cards and folder tiles into the nine-slice images that
// the style sheet gives them as a border image (src/assets/*-shadow.png). The web view of the
// window paints without compositing where there is no GPU, so a scroll paints the whole pane
// again at every frame, and it blurs each blurred box-shadow anew each time: two per card, half
// of every frame. An image is drawn, not blurred.
//
// What is drawn is what CSS says of each shadow: the border box grown by the spread (its radius
// with it), moved by the offset, blurred by a Gaussian of half the blur radius as its standard
// deviation, and shown only outside the border box; the first shadow of the list on top. The
// folder tile's 1px border, which a border image replaces, is drawn into its image.
//
//   node scripts/shadow-images.mjs      (from ui/; writes the images and prints their slices)
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const RESTING_SHADOWS = [
  { x: 0, y: 4, blur: 6, spread: -1, rgba: [0, 0, 0, 0x1a / 255] },
  { x: 0, y: 2, blur: 4, spread: -1, rgba: [0, 0, 0, 0x0f / 255] },
];
const IMAGES = [
  { file: 'card-shadow.png', radius: 8, shadows: RESTING_SHADOWS },
  // hsl(0 0% 89.8%), the border colour.
  {
    file: 'tile-shadow.png',
    radius: 8,
    shadows: RESTING_SHADOWS,
    border: { width: 1, rgb: [229, 229, 229] },
  },
];
// How far into the border box the slices reach from its edges: past the corner's radius and the
// reach of the blur around it, so the edge slices, stretched along the edges, hold a profile
// that no longer changes along them.
const INNER = 24;
// The border box drawn in the image, and the samples per pixel along each axis.
const BOX = 2 * INNER + 8;
const SUPERSAMPLE = 8;

const sigmaOf = (blur) => blur / 2;

/** 1 where a point lies in the rounded rect, else 0. */
function inRoundedRect(x, y, { left, top, right, bottom, radius }) {
  if (x < left || x > right || y < top || y > bottom) return 0;
  const cx = Math.min(Math.max(x, left + radius), right - radius);
  const cy = Math.min(Math.max(y, top + radius), bottom - radius);
  return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 ? 1 : 0;
}

/** A shape sampled on the fine grid of an image `width` × `height` pixels. */
function sampled(width, height, inside) {
  const fw = width * SUPERSAMPLE;
  const fh = height * SUPERSAMPLE;
  const out = new Float64Array(fw * fh);
  for (let j = 0; j < fh; j += 1) {
    for (let i = 0; i < fw; i += 1) {
      out[j * fw + i] = inside((i + 0.5) / SUPERSAMPLE, (j + 0.5) / SUPERSAMPLE);
    }
  }
  return out;
}

/** A separable Gaussian blur of a fine grid, in place. */
function blur(grid, fw, fh, sigma) {
  if (sigma <= 0) return;
  const reach = Math.ceil(3 * sigma);
  const weights = Array.from({ length: 2 * reach + 1 }, (_, k) =>
    Math.exp(-((k - reach) ** 2) / (2 * sigma * sigma)),
  );
  const total = weights.reduce((a, b) => a + b, 0);
  const kernel = weights.map((w) => w / total);
  const pass = (from, to, step, count, lines, lineStep) => {
    for (let line = 0; line < lines; line += 1) {
      const base = line * lineStep;
      for (let n = 0; n < count; n += 1) {
        let sum = 0;
        for (let k = -reach; k <= reach; k += 1) {
          const m = n + k;
          if (m >= 0 && m < count) sum += kernel[k + reach] * from[base + m * step];
        }
        to[base + n * step] = sum;
      }
    }
  };
  const rows = new Float64Array(grid.length);
  pass(grid, rows, 1, fw, fh, fw);
  pass(rows, grid, fw, fh, fw, 1);
}

/** Each pixel's share of a fine grid. */
function perPixel(grid, width, height) {
  const fw = width * SUPERSAMPLE;
  const out = new Float64Array(width * height);
  for (let n = 0; n < grid.length; n += 1) {
    const i = n % fw;
    const j = Math.floor(n / fw);
    out[Math.floor(j / SUPERSAMPLE) * width + Math.floor(i / SUPERSAMPLE)] += grid[n];
  }
  return out.map((v) => v / SUPERSAMPLE ** 2);
}

function draw({ radius, shadows, border }) {
  // The image reaches as far as any shadow does, three standard deviations beyond its shape.
  const reach = (s, along) => Math.max(0, Math.ceil(3 * sigmaOf(s.blur) + s.spread + along));
  const outset = {
    top: Math.max(...shadows.map((s) => reach(s, -s.y))),
    right: Math.max(...shadows.map((s) => reach(s, s.x))),
    bottom: Math.max(...shadows.map((s) => reach(s, s.y))),
    left: Math.max(...shadows.map((s) => reach(s, -s.x))),
  };
  const width = outset.left + BOX + outset.right;
  const height = outset.top + BOX + outset.bottom;
  const box = {
    left: outset.left,
    top: outset.top,
    right: outset.left + BOX,
    bottom: outset.top + BOX,
    radius,
  };
  const fw = width * SUPERSAMPLE;
  const fh = height * SUPERSAMPLE;
  const outside = sampled(width, height, (x, y) => 1 - inRoundedRect(x, y, box));

  // Premultiplied colour and alpha, painted from the last shadow of the list to the first.
  const colour = [0, 1, 2].map(() => new Float64Array(width * height));
  const alpha = new Float64Array(width * height);
  const paint = (coverage, [r, g, b, a]) => {
    for (let n = 0; n < alpha.length; n += 1) {
      const over = coverage[n] * a;
      [r, g, b].forEach((c, k) => {
        colour[k][n] = c * over + colour[k][n] * (1 - over);
      });
      alpha[n] = over + alpha[n] * (1 - over);
    }
  };
  for (const s of [...shadows].reverse()) {
    const shape = {
      left: box.left - s.spread + s.x,
      top: box.top - s.spread + s.y,
      right: box.right + s.spread + s.x,
      bottom: box.bottom + s.spread + s.y,
      radius: Math.max(0, radius + s.spread),
    };
    const grid = sampled(width, height, (x, y) => inRoundedRect(x, y, shape));
    blur(grid, fw, fh, sigmaOf(s.blur) * SUPERSAMPLE);
    for (let n = 0; n < grid.length; n += 1) grid[n] *= outside[n];
    paint(perPixel(grid, width, height), s.rgba);
  }
  if (border) {
    const inner = {
      left: box.left + border.width,
      top: box.top + border.width,
      right: box.right - border.width,
      bottom: box.bottom - border.width,
      radius: radius - border.width,
    };
    const ring = sampled(
      width,
      height,
      (x, y) => inRoundedRect(x, y, box) - inRoundedRect(x, y, inner),
    );
    paint(perPixel(ring, width, height), [...border.rgb, 1]);
  }

  const rgba = Buffer.alloc(width * height * 4);
  for (let n = 0; n < alpha.length; n += 1) {
    if (alpha[n] === 0) continue;
    colour.forEach((c, k) => {
      rgba[n * 4 + k] = Math.round(c[n] / alpha[n]);
    });
    rgba[n * 4 + 3] = Math.round(alpha[n] * 255);
  }
  const slices = {
    top: outset.top + INNER,
    right: outset.right + INNER,
    bottom: outset.bottom + INNER,
    left: outset.left + INNER,
  };
  return { png: encodePng(width, height, rgba), outset, slices };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const b of bytes) crc = CRC_TABLE[(crc ^ b) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}
function encodePng(width, height, rgba) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8 bits per channel, RGBA, no interlace
  const stride = width * 4;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y += 1) {
    rgba.copy(raw, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const assets = path.join(path.dirname(fileURLToPath(import.meta.url)), '../src/assets');
for (const image of IMAGES) {
  const { png, outset, slices } = draw(image);
  writeFileSync(path.join(assets, image.file), png);
  const sides = (o, unit) => [o.top, o.right, o.bottom, o.left].map((v) => `${v}${unit}`).join(' ');
  console.log(
    `${image.file}: border-image: url(...) ${sides(slices, '')} / ${sides(slices, 'px')} / ` +
      sides(outset, 'px'),
  );
}
