// A stand-in for the page, embedded when the build does not build ui/: it shows that the shell
// serves its assets and answers the first command over whichever bridge it provides.
const handler = window.webkit?.messageHandlers?.reelkeeper;

async function invoke(command, args = {}) {
  if (handler) {
    try {
      return JSON.parse(await handler.postMessage(JSON.stringify({ command, args })));
    } catch (err) {
      throw err instanceof Error ? err.message : String(err);
    }
  }
  const response = await fetch('/ipc/' + encodeURIComponent(command), {
    method: 'POST',
    body: JSON.stringify(args),
  });
  const value = JSON.parse(await response.text());
  if (!response.ok) throw value;
  return value;
}

const root = document.getElementById('root');
root.className = 'standin';
root.innerHTML = '<h1>reelkeeper</h1><p id="status">…</p><img src="/placeholder-cover.jpg" alt="">';
invoke('get_root_folders')
  .then((roots) => {
    document.getElementById('status').textContent = `根文件夹: ${roots.length}`;
  })
  .catch((text) => {
    document.getElementById('status').textContent = `错误: ${text}`;
  });
