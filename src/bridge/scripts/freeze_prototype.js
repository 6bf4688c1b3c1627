// Stops page code from planting properties on every object through Object.prototype.
Object.freeze(Object.prototype);
