"""Handlers for /books."""


def list_books(request):
    with request.app.pool.connection() as conn:
        rows = conn.execute("SELECT id, title FROM books ORDER BY title").fetchall()
    return [{"id": r[0], "title": r[1]} for r in rows]


def get_book(request, book_id):
    with request.app.pool.connection() as conn:
        row = conn.execute("SELECT id, title FROM books WHERE id = %s", (book_id,)).fetchone()
    return {"id": row[0], "title": row[1]} if row else None
