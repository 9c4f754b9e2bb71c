// SPDX-License-Identifier: MIT
import { fireEvent } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { AddFolderModal } from '@/components/overlays/AddFolderModal';
import { CoverPreviewModal } from '@/components/overlays/CoverPreviewModal';
import { Toast, type ToastProps } from '@/components/overlays/Toast';
import { renderWithUser, screen } from '@/test/render';
import { renderAddFolderModal, renderCoverPreview } from '@/test/screens';

const pathField = () => screen.getByPlaceholderText('选择文件夹路径');
const nameField = () => screen.getByPlaceholderText('输入文件夹名称');

describe('AddFolderModal', () => {
  it.each([
    ['D:\\Media\\Films', '', 'Films'],
    ['D:\\Media\\Films', 'Holiday', 'Holiday'],
    ['D:\\', '', '未命名文件夹'],
  ])('choosing %s with the name "%s" leaves the name "%s"', async (chosen, typed, expected) => {
    const { props, user } = renderAddFolderModal({ onChooseFolder: vi.fn(async () => chosen) });
    if (typed) await user.type(nameField(), typed);
    await user.click(screen.getByText('选择'));
    await vi.waitFor(() => expect(pathField()).toHaveValue(chosen));
    expect(nameField()).toHaveValue(expected);
    expect(props.onChooseFolder).toHaveBeenCalledOnce();
  });

  it('changes nothing when the picker is cancelled or fails, and reports the failure', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const failure = new Error('no dialog');
    const onChooseFolder = vi
      .fn<() => Promise<string | null>>()
      .mockResolvedValueOnce(null)
      .mockRejectedValueOnce(failure);
    const { props, user } = renderAddFolderModal({
      initialPath: '/media/films',
      onChooseFolder,
      onChooseFailed: vi.fn(),
    });
    await user.click(screen.getByText('选择'));
    expect(props.onChooseFailed).not.toHaveBeenCalled();
    await user.click(screen.getByText('选择'));
    await vi.waitFor(() =>
      expect(error).toHaveBeenCalledWith('选择文件夹失败:', expect.any(Error)),
    );
    expect(props.onChooseFailed).toHaveBeenCalledExactlyOnceWith(failure);
    expect(pathField()).toHaveValue('/media/films');
    expect(nameField()).toHaveValue('films');
  });

  it('enables the add button for a name of spaces but adds nothing', async () => {
    const { props, user } = renderAddFolderModal({ initialPath: '/media/films' });
    await user.clear(nameField());
    await user.type(nameField(), '   ');
    const add = screen.getByText('添加');
    expect(add).toBeEnabled();
    await user.click(add);
    expect(props.onAddFolder).not.toHaveBeenCalled();
  });

  it('disables the add button while adding or with an empty field', () => {
    const { rerender, props } = renderAddFolderModal();
    expect(screen.getByText('添加')).toBeDisabled();
    rerender(<AddFolderModal {...props} initialPath="/media/films" isAdding />);
    expect(screen.getByText('添加中...')).toBeDisabled();
  });

  it("shows the scan's count only while adding", () => {
    const { rerender, props } = renderAddFolderModal({ initialPath: '/media/films' });
    rerender(<AddFolderModal {...props} isAdding scanProgress={null} />);
    expect(screen.queryByRole('status')).toBeNull();
    rerender(<AddFolderModal {...props} isAdding scanProgress={37} />);
    expect(screen.getByRole('status')).toHaveTextContent('已扫描 37 个视频');
    rerender(<AddFolderModal {...props} scanProgress={37} />);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('sends the texts untrimmed and clears them after a successful add', async () => {
    const { props, user } = renderAddFolderModal({ initialPath: '/media/films' });
    await user.type(nameField(), ' ');
    await user.click(screen.getByText('添加'));
    expect(props.onAddFolder).toHaveBeenCalledWith('/media/films', 'films ');
    expect(pathField()).toHaveValue('');
    expect(nameField()).toHaveValue('');
  });

  it('shows the error and keeps both texts after a failed add', async () => {
    const onAddFolder = vi.fn(async () => false);
    const { user, rerender, props } = renderAddFolderModal({
      initialPath: '/media/films',
      onAddFolder,
    });
    await user.click(screen.getByText('添加'));
    rerender(<AddFolderModal {...props} error="添加根文件夹失败: 路径不是目录" />);
    expect(document.querySelector('.modal-body > .error-message')).toHaveTextContent(
      '添加根文件夹失败: 路径不是目录',
    );
    expect(pathField()).toHaveValue('/media/films');
  });

  it.each([
    ['the close button', () => document.querySelector('.modal-close')!],
    ['the overlay', () => document.querySelector('.modal-overlay')!],
    ['cancel', () => screen.getByText('取消')],
  ])('closing with %s empties the fields for the next opening', async (_, target) => {
    const { props, user, rerender } = renderAddFolderModal({ initialPath: '/media/films' });
    await user.click(target());
    expect(props.onClose).toHaveBeenCalled();
    rerender(<AddFolderModal {...props} isOpen={false} initialPath="" />);
    expect(document.querySelector('.modal-overlay')).toBeNull();
    rerender(<AddFolderModal {...props} isOpen initialPath="" />);
    expect(pathField()).toHaveValue('');
    expect(nameField()).toHaveValue('');
  });

  it('does not close on a click inside the dialog', async () => {
    const { props, user } = renderAddFolderModal();
    await user.click(document.querySelector('.modal-body')!);
    expect(props.onClose).not.toHaveBeenCalled();
  });
});

describe('CoverPreviewModal', () => {
  it('shows 1 / 1 without navigation buttons for a single video and closes on Escape', async () => {
    const { props, user } = renderCoverPreview();
    expect(document.querySelector('.preview-counter')).toHaveTextContent('1 / 1');
    expect(document.querySelector('.preview-nav-btn')).toBeNull();
    await user.keyboard('{Escape}');
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on a click beside the image, not on the image', async () => {
    const { props, user } = renderCoverPreview();
    await user.click(screen.getByAltText('a.mp4'));
    await user.click(document.querySelector('.preview-header')!);
    expect(props.onClose).not.toHaveBeenCalled();
    await user.click(document.querySelector('.preview-image-wrapper')!);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it('offers the buttons that lead somewhere and passes the arrow keys on at the ends too', async () => {
    const { props, user } = renderCoverPreview({ currentIndex: 2, totalCount: 3 });
    expect(screen.getByTitle('上一个 (←)')).toBeInTheDocument();
    expect(screen.queryByTitle('下一个 (→)')).toBeNull();
    await user.keyboard('{ArrowRight}{ArrowLeft}');
    expect(props.onNext).toHaveBeenCalledTimes(1);
    expect(props.onPrevious).toHaveBeenCalledTimes(1);
    await user.click(screen.getByTitle('上一个 (←)'));
    expect(props.onPrevious).toHaveBeenCalledTimes(2);
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it('listens to no key while closed and falls back to the placeholder image', async () => {
    const { props, user, rerender } = renderCoverPreview();
    fireEvent.error(screen.getByAltText('a.mp4'));
    expect(screen.getByAltText('a.mp4')).toHaveAttribute('src', '/placeholder-cover.jpg');
    rerender(<CoverPreviewModal {...props} isOpen={false} />);
    await user.keyboard('{Escape}');
    expect(props.onClose).not.toHaveBeenCalled();
  });
});

describe('Toast', () => {
  // The style sheet places and colours each toast by these class names alone.
  it.each<[ToastProps['kind'], boolean]>([
    ['error', true],
    ['success', true],
    ['info', false],
  ])('draws the %s toast with its own classes', async (kind, closes) => {
    const onClose = vi.fn();
    const message = '/m/Films';
    const { user } = renderWithUser(
      <Toast {...(kind === 'info' ? { kind, message } : { kind, message, onClose })} />,
    );
    const content = document.querySelector(`div.${kind}-toast > div.${kind}-content`)!;
    expect(content.querySelector(`:scope > span.${kind}-message`)).toHaveTextContent(message);
    const close = content.querySelector(`:scope > button.${kind}-close > span`);
    expect(close?.textContent).toBe(closes ? '×' : undefined);
    expect(content.querySelectorAll('button')).toHaveLength(closes ? 1 : 0);
    if (close) await user.click(close);
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });
});
