import { describe, expect, it } from 'vitest';
import { formatBytes, formatCountdown, formatDate, formatMb, formatRam, formatWhole, percentOf, safeImage, videoPoster } from '../../src/lib/format';
import { pageFromHash } from '../../src/lib/router';
import { javaFromFolder } from '../../src/lib/java';

describe('number texts', () => {
  it.each([
    [0, '0,0 MB'],
    [1.5, '1,5 MB'],
    [1545.8, '1.545,8 MB'],
    [0.30000000000000004, '0,3 MB'],
    [Number.NaN, '0,0 MB'],
  ])('formatMb(%s) = %s', (mb, text) => {
    expect(formatMb(mb)).toBe(text);
  });

  it.each([
    [0, '0 kB'],
    [300, '1 kB'],
    [5120, '5 kB'],
    [1048063, '1.023 kB'],
    [1048064, '1,0 MB'],
    [1572864, '1,5 MB'],
    [Number.NaN, '0 kB'],
  ])('formatBytes(%s) = %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it('shows game memory with its gigabytes', () => {
    expect(formatRam(4096)).toBe('4.096 MB (4 GB)');
    expect(formatRam(3328)).toBe('3.328 MB (3,3 GB)');
  });

  it('gives no percentage without a known total', () => {
    expect(percentOf(50, 200)).toBe(25);
    expect(percentOf(500, 200)).toBe(100);
    expect(percentOf(5, null)).toBeNull();
    expect(percentOf(5, 0)).toBeNull();
  });

  it('counts down in minutes and seconds', () => {
    expect(formatCountdown(600)).toBe('10:00');
    expect(formatCountdown(61.9)).toBe('1:01');
    expect(formatCountdown(-3)).toBe('0:00');
  });
});

describe('pages by address', () => {
  it.each([
    ['', 'start'],
    ['#/account', 'account'],
    ['#instellingen', 'instellingen'],
    ['#/over?x=1', 'over'],
    ['#/bestaat-niet', 'start'],
  ])('%s opens %s', (hash, page) => {
    expect(pageFromHash(hash)).toBe(page);
  });
});

describe('Java program from a chosen folder', () => {
  it.each([
    ['/opt/jdk-21', '/opt/jdk-21/bin/java'],
    ['/opt/jdk-21/', '/opt/jdk-21/bin/java'],
    ['/opt/jdk-21/bin', '/opt/jdk-21/bin/java'],
    ['C:\\Program Files\\Java\\jdk-21', 'C:\\Program Files\\Java\\jdk-21\\bin\\javaw.exe'],
    ['C:\\Java\\jdk\\bin\\', 'C:\\Java\\jdk\\bin\\javaw.exe'],
  ])('%s gives %s', (folder, program) => {
    expect(javaFromFolder(folder)).toBe(program);
  });
});

describe('dates, counts and pictures', () => {
  it.each([
    ['2026-03-10', '10 maart 2026'],
    ['2026-01-05T12:00:00Z', '5 januari 2026'],
    ['2026-02-30', '2026-02-30'],
    ['vorige week', 'vorige week'],
    ['', ''],
  ])('date %s reads %s', (text, shown) => expect(formatDate(text)).toBe(shown));

  it('counts carry thousands points', () => {
    expect(formatWhole(10000)).toBe('10.000');
    expect(formatWhole(1830)).toBe('1.830');
  });

  it.each([
    ['https://cdn.zelk.test/a.png', 'https://cdn.zelk.test/a.png'],
    ['http://cdn.zelk.test/a.png', null],
    ['javascript:alert(1)', null],
    ['', null],
  ])('picture %s may be %s', (url, ok) => expect(safeImage(url)).toBe(ok));

  it.each([
    ['https://www.youtube.com/watch?v=dQw4w9WgXcQ', 'https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg'],
    ['https://youtu.be/dQw4w9WgXcQ', 'https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg'],
    ['http://youtu.be/dQw4w9WgXcQ', null],
    ['https://video.zelk.test/a.mp4', null],
  ])('video %s has poster %s', (url, poster) => expect(videoPoster(url)).toBe(poster));
});
