// How messages travel to the shell. Frozen all the way down so page code cannot redirect them.
const deepFreeze = (value) => {
  if (value !== null && typeof value === 'object') {
    for (const key of Reflect.ownKeys(value)) {
      deepFreeze(value[key]);
    }
    Object.freeze(value);
  }
  return value;
};
Object.defineProperty(window.__SHELL_INTERNALS__, '__SHELL_PATTERN__', {
  value: deepFreeze(__BC_VALUE_pattern__),
});
