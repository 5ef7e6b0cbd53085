#!/usr/bin/env python3
"""A TCP relay on loopback in front of a server, for the resume bench: every connection is passed on
to the server as it is (TLS included), and the one that carries the server's byte at a drop point
(counted over all connections, from the server) is cut there, as a network that drops does.

Usage: drop_relay.py PORT_FILE SERVER_PORT [DROP_AT_BYTES ...]
  Binds 127.0.0.1 on a free port and writes it to PORT_FILE once it listens.
"""
import os
import socket
import sys
import threading

# What one read from the server passes on at most.
CHUNK = 1 << 20
# The relay's receive buffer from the server: loopback's own grows to megabytes, which a drop would
# lose as bytes sent that no client ever saw; a network holds far less in flight.
SERVER_RECEIVE_BUFFER = 256 * 1024

lock = threading.Lock()
sent = 0
drops = []


def pass_up(client, server):
    """The client's bytes to the server, until either side closes."""
    try:
        while True:
            data = client.recv(CHUNK)
            if not data:
                break
            server.sendall(data)
        server.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def pass_down(server, client):
    """The server's bytes to the client, cut at the next drop point."""
    global sent
    buffer = bytearray(CHUNK)
    try:
        while True:
            count = server.recv_into(buffer)
            if count == 0:
                client.shutdown(socket.SHUT_WR)
                return
            cut = False
            with lock:
                if drops and sent + count >= drops[0]:
                    count = drops.pop(0) - sent
                    cut = True
                sent += count
            client.sendall(buffer[:count])
            if cut:
                break
    except OSError:
        pass
    # The drop: both connections go at once, nothing more passes (shut down first: the other
    # thread's read on the client would hold a plain close back until the client sends again).
    for end in (client, server):
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        end.close()


def main():
    port_file, server_port = sys.argv[1], int(sys.argv[2])
    drops.extend(sorted(int(point) for point in sys.argv[3:]))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.replace(port_file + ".tmp", port_file)
    while True:
        client, _ = listener.accept()
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, SERVER_RECEIVE_BUFFER)
        server.connect(("127.0.0.1", server_port))
        threading.Thread(target=pass_up, args=(client, server), daemon=True).start()
        threading.Thread(target=pass_down, args=(server, client), daemon=True).start()


if __name__ == "__main__":
    main()
