// The language in the editor: highlighting from the statement table, and the checker's findings
// with their quick fixes and explanations.
import { StreamLanguage } from '@codemirror/language';
import { linter, lintGutter } from '@codemirror/lint';
import { byteColumnToOffset } from './engine.js';

const operators = new Set(['+', '-', '*', '/', '%', '=']);
const comparisons = new Set(['==', '!=', '<', '>', '<=', '>=']);

/** Highlighting: the first word of a line is its statement; words are strings, numbers or names. */
export function marlunLanguage(statements) {
  const keywords = new Set(statements.map((row) => row.keyword));
  const blocks = new Set(statements.filter((row) => row.block).map((row) => row.keyword));
  return StreamLanguage.define({
    name: 'marlun',
    startState: () => ({ word: 0, keyword: '' }),
    token(stream, state) {
      if (stream.sol()) {
        state.word = 0;
        state.keyword = '';
      }
      if (stream.eatSpace()) {
        return null;
      }
      if (stream.peek() === '#') {
        stream.skipToEnd();
        return 'comment';
      }
      const index = state.word++;
      if (stream.peek() === '"') {
        stream.next();
        while (!stream.eol() && stream.next() !== '"') {
          // a quote left open runs to the end of the line
        }
        return 'string';
      }
      stream.eatWhile((c) => c !== ' ' && c !== '#' && c !== '"');
      const word = stream.current();
      if (index === 0) {
        state.keyword = word;
        return keywords.has(word) ? (blocks.has(word) ? 'controlKeyword' : 'keyword') : 'invalid';
      }
      if ((state.keyword === 'def' && index === 1) || (state.keyword === 'call' && index === 1)) {
        return 'variableName.function';
      }
      if (state.keyword === 'set' && word === 'call' && index === 3) {
        return 'keyword';
      }
      if (operators.has(word) || comparisons.has(word)) {
        return 'operator';
      }
      if (word === 'true' || word === 'false') {
        return 'atom';
      }
      if (word !== '' && !Number.isNaN(Number(word))) {
        return 'number';
      }
      return 'variableName';
    },
    languageData: { commentTokens: { line: '#' } },
  });
}

const severities = { error: 'error', warning: 'warning', note: 'info' };

/** The findings as diagnostics of the editor's text, offsets in UTF-16 units. */
export function toDiagnostics(doc, findings, explain) {
  return findings.map((finding) => {
    const line = doc.line(Math.min(finding.line, doc.lines));
    const from = line.from + byteColumnToOffset(line.text, finding.column);
    const to = Math.max(from, line.from + byteColumnToOffset(line.text, finding.endColumn));
    const diagnostic = {
      from,
      to,
      severity: severities[finding.severity] ?? 'info',
      source: finding.code,
      message: finding.message,
      renderMessage() {
        const box = document.createElement('div');
        box.textContent = finding.message;
        const text = explain(finding.code);
        if (text) {
          const more = document.createElement('div');
          more.className = 'explain';
          more.textContent = text;
          box.append(more);
        }
        return box;
      },
    };
    if (finding.replacement !== undefined) {
      const label = finding.replacement === '' ? 'Remove' : `Replace with ${finding.replacement}`;
      diagnostic.actions = [
        {
          name: label,
          apply(view, start, end) {
            view.dispatch({ changes: { from: start, to: end, insert: finding.replacement } });
          },
        },
      ];
    }
    return diagnostic;
  });
}

/** The checker on the editor's text, a moment after typing stops; explain(code) gives a code's page. */
export function checking(engine, explain, onChecked) {
  return [
    linter(
      (view) => {
        const findings = engine.check(view.state.doc.toString());
        const diagnostics = toDiagnostics(view.state.doc, findings, explain);
        onChecked?.(diagnostics);
        return diagnostics;
      },
      { delay: 300 },
    ),
    lintGutter(),
  ];
}
