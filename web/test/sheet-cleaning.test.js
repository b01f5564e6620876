import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import createDOMPurify from 'dompurify';

import { cleanSheetMarkup } from '../src/editor/sanitize.js';

// The library as the page has it, over a standard parser.
const purify = createDOMPurify(new JSDOM('<!doctype html><html><head></head><body></body></html>').window);
const clean = (html) => cleanSheetMarkup(purify, html);

test('nothing that reaches the page outside the sheet is kept', () => {
  const cases = [
    // style sheets, wherever they stand, with their rules
    ['<style>body{display:none}</style><p>a</p>', '<p>a</p>'],
    ['<p>a</p><style>div[style*="999999"]{display:none !important}</style>', '<p>a</p>'],
    ['<p>a<style>*{visibility:hidden}</style>b</p>', '<p>ab</p>'],
    ['<svg><style>body{display:none}</style><rect width="9" height="9"></rect></svg>b', 'b'],
    ['<math><style>body{display:none}</style><mi>x</mi></math>b', 'b'],
    ['<template><style>body{display:none}</style></template>b', 'b'],
    ['<noscript><style>body{display:none}</style></noscript>b', 'b'],
    ['<html><head><style>body{display:none}</style><title>t</title><link rel="stylesheet" href="x.css"></head><body><p>a</p></body></html>',
      '<p>a</p>'],
    // what loads, navigates or embeds
    ['<link rel="stylesheet" href="data:text/css,body{display:none}"><p>a</p>', '<p>a</p>'],
    ['<meta http-equiv="refresh" content="0;url=about:blank">a', 'a'],
    ['<base href="http://example.org/">a', 'a'],
    ['<iframe src="about:blank"></iframe><frameset></frameset>a', 'a'],
    ['<object data="x.swf">zapas</object><embed src="x.swf">a', 'zapasa'],
    ['<form action="http://example.org/"><input name="a" value="v"><button formaction="x">OK</button>' +
      '<textarea>t</textarea><select><option>o</option></select><label>l</label></form>', 'OKtol'],
    ['<dialog open>d</dialog><div popover="manual">p</div><button popovertarget="x">b</button>', 'd<div>p</div>b'],
    ['<video src="x.webm" autoplay=""></video><audio src="x.ogg" autoplay=""></audio><canvas></canvas>a', 'a'],
    ['<my-element>e</my-element><slot>s</slot>', 'es'],
    // script
    ['<p onclick="x()" onmouseover="y()">a<script>z()</script></p>', '<p>a</p>'],
    ['<a href="javascript:x()">l</a><a href=" JaVaScRiPt:x()">m</a>', '<a>l</a><a>m</a>'],
    ['<img src="x.png" onerror="x()" srcset="y.png 2x" alt="a">', '<img src="x.png" alt="a">'],
    // attributes that tie content to the page's own elements, styles or keys
    ['<div id="security-warning-close" name="n" class="editor-toolbar-fixed" tabindex="1" accesskey="k" ' +
      'contenteditable="false" autofocus="" draggable="true" hidden="" inert="" slot="s" ' +
      'data-x="1" aria-hidden="true" role="button">t</div>', '<div>t</div>'],
    ['<a href="https://example.org/" target="_blank" rel="opener" ping="http://x/">l</a>', '<a href="https://example.org/">l</a>'],
  ];
  for (const [input, expected] of cases) assert.equal(clean(input), expected, input);
});

test('what formats text in the sheet is kept as it stands', () => {
  const kept = [
    // what the editor's own commands make
    '<h1>Kazus</h1><h2>Teza</h2><div>zwykły <b>pogrubiony</b> <i>kursywa</i> <u>podkreślony</u> x<sup>2</sup> H<sub>2</sub>O § 3</div>',
    '<div style="text-align: center;">środek</div><div style="text-align: right;">prawo</div><div style="text-align: justify;">obustronnie</div>',
    '<ol><li>pierwszy<ol><li>zagnieżdżony</li></ol></li><li>drugi</li></ol><ul><li>punkt</li></ul>',
    '<div>&nbsp;&nbsp;&nbsp;&nbsp;Akapit z wcięciem.</div><div><br></div>',
    // comments, one or several spans of one comment
    '<span data-comment="Dopisać orzecznictwo" title="Dopisać orzecznictwo" style="background: rgb(255, 235, 59); cursor: help;">teza</span>',
    '<div><span data-comment="c" title="c" data-comment-id="kx1-2" style="background: rgb(255, 235, 59); cursor: help;">a</span></div>' +
      '<h2><span data-comment="c" title="c" data-comment-id="kx1-2" style="background: rgb(255, 235, 59); cursor: help;">b</span></h2>',
    // what pasted documents bring
    '<table border="1" cellpadding="2" cellspacing="0" width="100%"><caption>Tabela</caption><colgroup><col span="2" width="50"></colgroup>' +
      '<thead><tr><th colspan="2" scope="col">Nagłówek</th></tr></thead><tbody><tr><td rowspan="2" valign="top" bgcolor="#eeeeee">a</td>' +
      '<td style="width: 50%;">b</td></tr></tbody><tfoot><tr><td>c</td></tr></tfoot></table>',
    '<p align="center"><font face="Times New Roman" size="3" color="#ff0000">Art. 415 k.c.</font></p>',
    '<blockquote style="margin: 0 0 0 40px; border: none; padding: 0px;">cytat</blockquote><pre>  stały</pre><hr>',
    '<p dir="ltr" lang="pl"><span style="font-size: 18px; color: rgb(0, 0, 255); font-weight: 700;">duży</span> <s>skreślony</s> <strike>też</strike> <del>usunięty</del> <ins>dodany</ins></p>',
    '<ol start="3" type="a"><li value="5">e</li></ol><dl><dt>termin</dt><dd>opis</dd></dl>',
    '<p><a href="https://isap.example.org/akt">ustawa</a> <img src="data:image/png;base64,iVBORw0KGgo=" alt="schemat" width="120" height="40"></p>',
  ];
  for (const html of kept) assert.equal(clean(html), html, html);
});

test('an inline style stays whole: the sheet holds what it draws', () => {
  const fixed = '<div style="position: fixed; inset: 0; z-index: 2147483647; background: #fff;">zakrywa</div>';
  assert.equal(clean(fixed), fixed);
});

test('a library that cannot clean here lets nothing in', () => {
  const unchanged = { isSupported: false, sanitize: (html) => html };
  assert.throws(() => cleanSheetMarkup(unchanged, '<style>body{display:none}</style>'));
  assert.throws(() => cleanSheetMarkup(null, 'a'));
  assert.equal(clean(null), '');
});
