// Small DOM helpers shared by the panels.

// Sets a text only when it changed, so periodic refreshes never repaint an unchanged value.
export function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

// Shows a text whose parts (labels.js terminalWordsParts) may quote the terminal: those parts are
// set apart as its own words. Text nodes only, never markup.
export function setTextParts(element, parts, terminalTitle) {
  const nodes = parts.map((part) => {
    if (!part.terminal) return document.createTextNode(part.text);
    const quote = document.createElement("q");
    quote.className = "terminal-words";
    quote.title = terminalTitle;
    quote.textContent = part.text;
    return quote;
  });
  element.replaceChildren(...nodes);
}

// A closed trade's table row, as the history and the backtest show it: its ticket (a click opens its
// story), its side's colour, the number columns from the fourth on, the result coloured by its sign
// and the reason cell with its code in the tooltip. `trade`: { ticket, side, result, reasonCode,
// cells }.
export function tradeRowElement(trade, { resultColumn, reasonColumn }) {
  const row = document.createElement("tr");
  row.dataset.ticket = trade.ticket;
  row.classList.toggle("buy", trade.side === "BUY");
  row.classList.toggle("sell", trade.side === "SELL");
  trade.cells.forEach((text, index) => {
    const cell = document.createElement("td");
    cell.textContent = text;
    cell.className = index === reasonColumn ? "reason" : index >= 3 ? "number" : "";
    if (index === reasonColumn && trade.reasonCode) cell.title = trade.reasonCode;
    if (index === resultColumn) cell.classList.add(trade.result > 0 ? "good" : trade.result < 0 ? "bad" : "flat");
    row.appendChild(cell);
  });
  return row;
}

// Has the browser save `text` as the file `name` (a download, as a link to it would), with the
// content `type`.
export function saveTextFile(text, name, type = "text/plain") {
  const address = URL.createObjectURL(new Blob([text], { type: type + ";charset=utf-8" }));
  const link = document.createElement("a");
  link.href = address;
  link.download = name;
  link.hidden = true;
  document.body.appendChild(link);
  link.click();
  link.remove();
  // Kept a while: the browser may still be reading it when the click returns.
  setTimeout(() => URL.revokeObjectURL(address), 60000);
}
