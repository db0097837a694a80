// node minify_page.js ESBUILD IN.html OUT.html: the page as it is served,
// its inline styles and scripts minified by esbuild (as the page's script
// files are) and the indentation of its other lines dropped. What a visitor
// sees is the same page; it is only smaller to fetch.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');

const [esbuild, input, output] = process.argv.slice(2);
const page = fs.readFileSync(input, 'utf8');
const minify = (code, loader) =>
  execFileSync(esbuild, ['--minify', '--loader=' + loader, '--log-level=warning'], { input: code }).toString().trim();

// The inline blocks, minified; between them, the markup without the
// indentation at the start of its lines (none of it is preformatted).
const block = /(<style>)([\s\S]*?)(<\/style>)|(<script(?![^>]*\bsrc=)[^>]*>)([\s\S]*?)(<\/script>)/g;
let out = '';
let at = 0;
for (let m; (m = block.exec(page)) !== null; at = block.lastIndex) {
  out += page.slice(at, m.index).replace(/\n[ \t]+/g, '\n');
  out += m[1] ? m[1] + minify(m[2], 'css') + m[3] : m[4] + minify(m[5], 'js') + m[6];
}
out += page.slice(at).replace(/\n[ \t]+/g, '\n');
fs.writeFileSync(output, out);
