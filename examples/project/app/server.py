"""HTTP entry point of the bookshelf service."""
from app.auth import verify_token
from app.books import list_books, get_book
from app.db import open_pool
from app.web import App


def create_app(settings):
    pool = open_pool(settings["database_url"], size=settings["pool_size"])
    app = App(pool)
    app.before_request(verify_token)
    app.get("/books", list_books)
    app.get("/books/{book_id}", get_book)
    return app
