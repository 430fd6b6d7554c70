// The Java setting holds the program itself; the folder picker gives a folder. A
// folder of a Java installation holds the program in its "bin" folder.

export function javaFromFolder(folder: string): string {
  const trimmed = folder.replace(/[\\/]+$/, '');
  const windows = /^[A-Za-z]:\\/.test(trimmed) || (trimmed.includes('\\') && !trimmed.includes('/'));
  const sep = windows ? '\\' : '/';
  const program = windows ? 'javaw.exe' : 'java';
  const last = trimmed.split(/[\\/]/).pop() ?? '';
  if (last.toLowerCase() === 'bin') return `${trimmed}${sep}${program}`;
  return `${trimmed}${sep}bin${sep}${program}`;
}
