// SPDX-License-Identifier: MIT
import { createRef } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Input } from '@/components/ui/input';
import { RainbowButton } from '@/components/ui/rainbow-button';
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui/select';
import { renderWithUser, screen } from '@/test/render';

describe('RainbowButton', () => {
  it('is a button with data-slot, forwarded ref and later classes winning', async () => {
    const ref = createRef<HTMLButtonElement>();
    const onClick = vi.fn();
    const { user } = renderWithUser(
      <RainbowButton
        ref={ref}
        variant="outline"
        className="h-10 px-4 open-folder-btn"
        onClick={onClick}
        title="t"
      >
        选择
      </RainbowButton>,
    );
    const button = screen.getByRole('button', { name: '选择' });
    expect(button).toBe(ref.current);
    expect(button).toHaveAttribute('data-slot', 'button');
    expect(button).toHaveAttribute('title', 't');
    expect(button).toHaveClass('h-10', 'px-4', 'open-folder-btn', 'border-input');
    expect(button).not.toHaveClass('h-9');
    await user.click(button);
    expect(onClick).toHaveBeenCalledOnce();
  });

  it('when disabled ignores clicks and carries the half-opacity rule', async () => {
    const onClick = vi.fn();
    const { user } = renderWithUser(
      <RainbowButton disabled onClick={onClick}>
        添加
      </RainbowButton>,
    );
    const button = screen.getByRole('button', { name: '添加' });
    expect(button).toBeDisabled();
    expect(button).toHaveClass('disabled:opacity-50', 'disabled:pointer-events-none');
    await user.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it.each([
    ['sm', 'h-8'],
    ['lg', 'h-11'],
    ['icon', 'size-9'],
  ] as const)('size %s gives %s', (size, cls) => {
    renderWithUser(<RainbowButton size={size}>x</RainbowButton>);
    expect(screen.getByRole('button')).toHaveClass(cls);
  });

  it('with asChild renders its child with the button classes', () => {
    renderWithUser(
      <RainbowButton asChild>
        <a href="#x">link</a>
      </RainbowButton>,
    );
    const link = screen.getByRole('link', { name: 'link' });
    expect(link).toHaveAttribute('data-slot', 'button');
    expect(link).toHaveClass('animate-rainbow');
    expect(screen.queryByRole('button')).toBeNull();
  });
});

describe('Input', () => {
  it('passes its properties to the input and forwards the ref', async () => {
    const ref = createRef<HTMLInputElement>();
    const onChange = vi.fn();
    const { user } = renderWithUser(
      <Input ref={ref} placeholder="搜索" className="search-input" onChange={onChange} />,
    );
    const input = screen.getByPlaceholderText('搜索');
    expect(input).toBe(ref.current);
    expect(input).toHaveClass('search-input', 'w-full');
    await user.type(input, 'ab');
    expect(onChange).toHaveBeenCalledTimes(2);
  });
});

describe('Select', () => {
  const sortSelect = (value: string) => (
    <Select value={value}>
      <SelectTrigger>
        <SelectValue placeholder="选择排序方式" />
      </SelectTrigger>
      <SelectContent>
        <SelectItem value="name">按名称排序</SelectItem>
      </SelectContent>
    </Select>
  );

  it('shows the chosen option, or the placeholder without one', () => {
    const { rerender } = renderWithUser(sortSelect(''));
    expect(screen.getByRole('combobox')).toHaveTextContent('选择排序方式');
    rerender(sortSelect('name'));
    expect(screen.getByRole('combobox')).toHaveTextContent('按名称排序');
  });
});
