"""Connection pool for the books database."""
import psycopg_pool


def open_pool(url, size=10):
    return psycopg_pool.ConnectionPool(url, min_size=1, max_size=size)
