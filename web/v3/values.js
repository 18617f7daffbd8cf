// The checks of a reply's values that every model makes the same way: a number the page can show
// (finite, so never NaN or Infinity) and a plain object (not an array, not null).

export function isNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

export function isObject(value) {
  return Boolean(value) && typeof value === "object" && !Array.isArray(value);
}
