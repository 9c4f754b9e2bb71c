// SPDX-License-Identifier: MIT
import { fireEvent, render } from '@testing-library/react';
import { Eye, Image, Play } from 'lucide-react';
import { describe, expect, it, vi } from 'vitest';
import { EyeIcon, ImageIcon, PlayIcon } from '@/components/items/card-icons';
import { CoverLens } from '@/components/items/CoverLens';
import { FolderGrid } from '@/components/items/FolderGrid';
import { FolderTile } from '@/components/items/FolderTile';
import { videoTitle } from '@/components/items/video-title';
import { VideoCard, type VideoCardProps } from '@/components/items/VideoCard';
import { VideoGrid } from '@/components/items/VideoGrid';
import { dir, video } from '@/test/fixtures';
import { renderWithUser, screen } from '@/test/render';
import type { ViewMode } from '@/components/items/view-mode';

const chips = (selector: string) =>
  [...document.querySelectorAll(`${selector} > span`)].map((e) => [e.className, e.textContent]);

function card(extra: Partial<VideoCardProps> = {}) {
  const props: VideoCardProps = {
    video: video('/lib/My.Trip.2020.mp4'),
    coverPath: 'data:image/jpeg;base64,AAAA',
    viewMode: 'grid',
    currentFolderPath: '/lib',
    onPlay: vi.fn(),
    onPreview: vi.fn(),
    onSetAsCover: vi.fn(),
    ...extra,
  };
  return { props, ...renderWithUser(<VideoCard {...props} />) };
}

describe('folder tiles', () => {
  it.each<[string, ViewMode, string[][]]>([
    [
      'grid',
      'grid',
      [
        ['folder-video-count', '1 视频'],
        ['folder-video-count', '2 子文件夹'],
      ],
    ],
    [
      'list',
      'list',
      [
        ['folder-video-count', '1 视频'],
        ['folder-cover-count', '2 子文件夹'],
      ],
    ],
  ])('counts the direct lists in the %s form', (_, viewMode, expected) => {
    const folder = dir(
      '/lib/f',
      [dir('/lib/f/a', [], [video('/lib/f/a/x.mp4')]), dir('/lib/f/b')],
      [video('/lib/f/v.mp4')],
    );
    renderWithUser(<FolderTile folder={folder} viewMode={viewMode} onNavigate={vi.fn()} />);
    expect(chips('div.folder-stats')).toEqual(expected);
    expect(document.querySelector('.folder-cover')).toEqual(
      viewMode === 'grid' ? expect.anything() : null,
    );
  });

  it('shows neither counters nor a time for a bare folder, and a time when it has one', () => {
    const { rerender } = renderWithUser(
      <FolderTile folder={dir('/lib/bare')} viewMode="grid" onNavigate={vi.fn()} />,
    );
    expect(document.querySelector('div.folder-stats')).toBeEmptyDOMElement();
    expect(document.querySelector('span.folder-stats')).toBeNull();
    const dated = dir('/lib/bare', [], [], {
      modified_time: { secs_since_epoch: 0, nanos_since_epoch: 0 },
    });
    rerender(<FolderTile folder={dated} viewMode="grid" onNavigate={vi.fn()} />);
    expect(document.querySelector('span.folder-stats')).toHaveTextContent(
      new Date(0).toLocaleString(),
    );
  });

  it('enters the folder on click and falls back to the placeholder when its cover breaks', async () => {
    const onNavigate = vi.fn();
    const folder = dir('/lib/f');
    const { user } = renderWithUser(
      <FolderTile
        folder={folder}
        coverPath="data:broken"
        viewMode="grid"
        onNavigate={onNavigate}
      />,
    );
    const image = screen.getByAltText('f 封面');
    fireEvent.error(image);
    expect(image).toHaveAttribute('src', '/placeholder-cover.jpg');
    await user.click(screen.getByTitle('进入 f 文件夹'));
    expect(onNavigate).toHaveBeenCalledWith(folder);
  });

  it('draws no container for an empty list', () => {
    renderWithUser(
      <>
        <FolderGrid folders={[]} folderCoverPaths={{}} viewMode="grid" onNavigate={vi.fn()} />
        <VideoGrid
          videos={[]}
          coverPaths={{}}
          viewMode="grid"
          currentFolderPath="/lib"
          onPlay={vi.fn()}
          onPreview={vi.fn()}
        />
      </>,
    );
    expect(document.querySelector('.folder-container')).toBeNull();
  });
});

describe('video cards', () => {
  it.each([
    ['My.Trip.2020.mp4', 'My'],
    ['.hidden.mp4', ''],
    ['plain', 'plain'],
    ['中国电影.mkv', '中国电影'],
  ])('titles %s as "%s"', (name, title) => {
    expect(videoTitle(name)).toBe(title);
  });

  it('shows the probe chips in order, with the duration in its tooltip', () => {
    card({
      video: video('/lib/a.mp4', {
        size: 1536,
        duration: { secs: 3725, nanos: 500_000_000 },
        resolution: [1920, 1080],
      }),
    });
    const meta = chips('.video-meta');
    expect(meta.slice(0, 4)).toEqual([
      ['video-size', '1.5 KB'],
      ['video-resolution', '1920x1080'],
      ['video-duration', '1:02:05'],
      ['video-container-format', 'MP4'],
    ]);
    expect(meta[4][0]).toBe('video-size');
    expect(screen.getByText('1:02:05')).toHaveAttribute('title', '3725秒 500000000纳秒');
  });

  it('shows only size and time for a video that the probe could not read', () => {
    card({
      video: video('/lib/a.mp4', { duration: null, resolution: null, container_format: '' }),
    });
    expect(chips('.video-meta').map(([cls]) => cls)).toEqual(['video-size', 'video-size']);
  });

  it('leaves the time chip out for a zero time', () => {
    card({
      video: video('/lib/a.mp4', { modified_time: { secs_since_epoch: 0, nanos_since_epoch: 0 } }),
    });
    expect(chips('.video-meta')).toHaveLength(4);
  });

  it('plays, previews and sets the cover from the grid form', async () => {
    const { props, user } = card();
    expect(screen.getByTitle('My.Trip.2020.mp4')).toHaveTextContent(/^My$/);
    await user.click(screen.getByText('播放'));
    await user.click(screen.getByText('预览'));
    await user.click(screen.getByText('设为封面'));
    expect(props.onPlay).toHaveBeenCalledWith('/lib/My.Trip.2020.mp4');
    expect(props.onPreview).toHaveBeenCalledWith(props.video);
    expect(props.onSetAsCover).toHaveBeenCalledWith('/lib/My.Trip.2020.mp4', '/lib');
  });

  it.each<[string, Partial<VideoCardProps>]>([
    ['in the list form', { viewMode: 'list' }],
    ['for an empty folder path', { currentFolderPath: '' }],
    ['without a handler', { onSetAsCover: undefined }],
  ])('offers no set-as-cover button %s', (_, extra) => {
    card(extra);
    expect(screen.queryByTitle('将此视频的封面设为文件夹封面')).toBeNull();
  });

  it('previews from the list form without also playing', async () => {
    const { props, user } = card({ viewMode: 'list' });
    await user.click(screen.getByTitle('预览视频'));
    expect(props.onPreview).toHaveBeenCalledTimes(1);
    expect(props.onPlay).not.toHaveBeenCalled();
    await user.click(screen.getByTitle('播放 My.Trip.2020.mp4'));
    expect(props.onPlay).toHaveBeenCalledWith('/lib/My.Trip.2020.mp4');
  });

  it('replaces a cover that fails to load and says so in the console', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    card({ coverPath: 'data:image/jpeg;base64,broken' });
    const [image] = screen.getAllByAltText('My.Trip.2020.mp4');
    fireEvent.error(image);
    expect(image).toHaveAttribute('src', '/placeholder-cover.jpg');
    expect(log).toHaveBeenCalledWith(
      '❌ 封面加载失败:',
      'data:image/jpeg;base64,broken',
      '，使用默认封面',
    );
  });

  it('gives every video of the grid the placeholder until its cover is known', () => {
    renderWithUser(
      <VideoGrid
        videos={[video('/lib/a.mp4'), video('/lib/b.mp4')]}
        coverPaths={{ '/lib/b.mp4': 'data:image/png;base64,BB' }}
        viewMode="grid"
        currentFolderPath="/lib"
        onPlay={vi.fn()}
        onPreview={vi.fn()}
      />,
    );
    expect(screen.getByAltText('a.mp4')).toHaveAttribute('src', '/placeholder-cover.jpg');
    expect(screen.getByAltText('b.mp4')).toHaveAttribute('src', 'data:image/png;base64,BB');
  });
});

describe('cover lens', () => {
  it('magnifies a circle around the pointer while it is over the cover', () => {
    renderWithUser(
      <CoverLens zoomFactor={1.5} lensSize={150}>
        <img alt="cover" src="data:x" />
      </CoverLens>,
    );
    const region = screen.getByRole('region', { name: 'Zoom Area' });
    expect(screen.queryByTestId('cover-lens-layer')).toBeNull();

    fireEvent.mouseEnter(region);
    fireEvent.mouseMove(region, { clientX: 40, clientY: 30 });
    const layer = screen.getByTestId('cover-lens-layer');
    expect(layer.style.maskImage).toBe(
      'radial-gradient(circle 75px at 40px 30px, black 100%, transparent 100%)',
    );
    expect((layer.firstElementChild as HTMLElement).style.transform).toBe('scale(1.5)');
    expect(screen.getAllByAltText('cover')).toHaveLength(2);
  });
});

describe('card icons', () => {
  // They stand in for lucide's components on the cards, so they must draw exactly what those do.
  it.each([
    ['play', <PlayIcon />, <Play size={16} />],
    ['eye', <EyeIcon />, <Eye size={16} />],
    ['image', <ImageIcon />, <Image size={16} />],
  ])('%s is the markup of lucide-react at size 16', (_, ours, theirs) => {
    expect(render(ours).container.innerHTML).toBe(render(theirs).container.innerHTML);
  });
});
